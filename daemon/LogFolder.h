#pragma once

// The console user's log folder, opened for root. The path lies in the
// user's home, so any part of it may be a link the user made, or a folder the
// user moved in from elsewhere: root must not hand another folder to the user
// nor log, expire or clear there.

#include <sys/types.h>

#include <string>

namespace WardSvc {

// Opens `logDir` from "/" one component at a time without following a link
// (openat with O_NOFOLLOW | O_DIRECTORY). Every component after `home` (a
// leading part of `logDir`) must belong to `user` (when `haveUser`) or to
// root. Gives the folder's descriptor (close-on-exec), or -1: with `refusal`
// empty when some part does not exist (yet), otherwise saying why the folder
// is refused.
int OpenUserLogFolder(const std::string& logDir, const std::string& home, bool haveUser, uid_t user,
                      std::string& refusal);

}  // namespace WardSvc

#pragma once

// The per-user folder where the channels of this user meet.

#include <string>

// The folder, created when missing: $TESSEL_RUNTIME_DIR when set (tests give
// each run its own), else "tessel" under $XDG_RUNTIME_DIR when that is set,
// else "/tmp/tessel-<uid>". Another user can make that last name first, so
// when it is refused the folder is ".tessel" in the home folder ($HOME), which
// no one else can make; both ends of a channel follow the same rule, and the
// fallback is logged. A folder must be a real folder (no link), owned by the
// user, mode 0700; anything else is refused with a log line on standard error
// and the result is empty.
std::string TesselUserFolder();

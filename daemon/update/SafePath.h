#pragma once

#include <string>
#include <vector>

#include "daemon/update/UpdateTypes.h"

// Paths from downloaded data (manifest paths, archive entry names) are read
// with backslashes as slashes, cleared of empty and "." components, and
// refused when a ".." component could climb out of the root they are joined
// to. On success `out` is the relative path without a leading "/".
bool NormaliseInsideRoot(const std::string& path, std::string& out);

// root + "/" + the normalised path; empty when the path is refused.
std::string JoinInsideRoot(const std::string& root, const std::string& path);

// The first manifest entry whose path NormaliseInsideRoot refuses, among the
// entries that name a file; null when every path stays inside its root.
const UpdateFileInfo* FirstPathOutsideRoot(const std::vector<UpdateFileInfo>& list);

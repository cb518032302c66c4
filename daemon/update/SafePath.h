#pragma once

#include <string>

// Paths from downloaded data (manifest paths, archive entry names) are read
// with backslashes as slashes, cleared of empty and "." components, and
// refused when a ".." component could climb out of the root they are joined
// to. On success `out` is the relative path without a leading "/".
bool NormaliseInsideRoot(const std::string& path, std::string& out);

// root + "/" + the normalised path; empty when the path is refused.
std::string JoinInsideRoot(const std::string& root, const std::string& path);

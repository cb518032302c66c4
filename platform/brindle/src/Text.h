#pragma once

#include <string>

#include "cef/cef_string.h"

namespace brindle {

inline std::string Utf8(const std::wstring& wide) { return CefString(wide).ToString(); }
inline std::wstring Wide(const std::string& utf8) { return CefString(utf8).ToWString(); }
inline const char* Bool(bool b) { return b ? "true" : "false"; }

// The main bundle's folder, as Core Foundation names it: the .app folder
// above Contents/MacOS when the executable lies in one, else its folder.
std::string MainBundle();

}  // namespace brindle

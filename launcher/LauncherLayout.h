#pragma once

// The fixed names of VornRoute's files, relative to the user's Library folder
// and to its own bundle.

namespace ybclient {

constexpr char kLogFolder[] = "/Logs/Fenwrel";           // under the Library folder
constexpr char kRotatedLogName[] = "/VornClient";        // in the log folder; backup + ".bak"
constexpr unsigned kRotatedLogLimit = 10485760;          // 10 MiB
constexpr char kBrowserLog[] = "/Logs/Fenwrel/cef.log";  // under the Library folder
constexpr char kLogPrefix[] = "vorn";
constexpr char kClientConfiguration[] = "/Resources/config/vorn.config";  // after the application path
constexpr char kSubprocess[] = "/VornRoute Helper.app/Contents/MacOS/VornRoute Helper";  // in Frameworks

}  // namespace ybclient

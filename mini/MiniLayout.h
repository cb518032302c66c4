#pragma once

// The fixed names of VornMini's files, relative to the user's Library folder
// and to its own bundle, and of its one window.

namespace ybclient {

constexpr char kLogFolder[] = "/Logs/Fenwrel";           // under the Library folder
constexpr char kRotatedLogName[] = "/VornMini";          // in the log folder; backup + ".bak"
constexpr unsigned kRotatedLogLimit = 10485760;          // 10 MiB
constexpr char kBrowserLog[] = "/Logs/Fenwrel/cef.log";  // under the Library folder
constexpr char kLogPrefix[] = "VornMini";
constexpr char kClientConfiguration[] = "/Resources/config/vorn.config";  // after the application path
constexpr char kSubprocess[] = "/VornMini Helper.app/Contents/MacOS/VornMini Helper";  // in Frameworks

// The window LoadDefaultHtml opens.
constexpr wchar_t kWindowTitle[] = L"VornMini";
constexpr wchar_t kWindowName[] = L"vornmini";
constexpr wchar_t kWindowUrl[] = L"zarle/html/record-tip.html";  // in the bundle's resources
constexpr wchar_t kWindowOwner[] = L"VornMini.app";
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 200;

}  // namespace ybclient

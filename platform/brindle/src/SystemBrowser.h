#pragma once

#include <string>

namespace brindle {

// Hands `url` to the desktop's web browser, as the helper's OpenUrlInSafari
// does: "xdg-open" found on PATH, the URL its one argument, not waited for.
// False when the opener could not be started.
bool OpenInSystemBrowser(const std::string& url);

}  // namespace brindle

#pragma once

#include <string>

namespace brindle {

// The application's own pages: its bundle's resources, served under this
// origin. Only they may query, receive function calls, and be shown in the
// application's windows.
const char kOwnOrigin[] = "client://javascript/";

inline bool OfOwnOrigin(const std::string& url) {
    return url.compare(0, sizeof kOwnOrigin - 1, kOwnOrigin) == 0;
}

}  // namespace brindle

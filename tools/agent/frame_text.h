#pragma once

// How the agent tools print what crosses the wire: a wall-clock stamp and
// the text with control bytes and backslashes escaped, so one frame is one line.

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace vorn::agent {

// "HH:MM:SS.mmm" of the local time.
inline std::string TimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000);
    return text;
}

// Bytes below 0x20, 0x7f and the backslash as \xNN; the rest as they are.
inline std::string Printable(std::string_view data) {
    std::string text;
    for (const char byte : data) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            text += escaped;
        } else {
            text += byte;
        }
    }
    return text;
}

}  // namespace vorn::agent

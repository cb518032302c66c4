#pragma once

// Option parsing shared by the agent tools: whole numbers without strtol's
// silent cut-offs, and one wording for what getopt refused.

#include <cerrno>
#include <cstdlib>
#include <string>

namespace vorn::agent {

// A non-negative decimal that fills the whole text and fits a long.
inline bool ParseWholeNumber(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= 0;
}

// What getopt returned ':' or '?' for: `option` is its optopt, `word` the
// argument it stopped at.
inline std::string RefusedOption(bool missingValue, int option, const char* word) {
    if (missingValue) return std::string("-") + char(option) + " needs a value";
    if (option != 0) return std::string("unknown option '-") + char(option) + "'";
    return std::string("unknown option '") + word + "'";
}

}  // namespace vorn::agent

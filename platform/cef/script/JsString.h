#pragma once

// Texts made safe as script string literals, for code that the engine runs in
// a page.

#include <string>

namespace engine {

// Appends `text` to `out` as a script string literal in single quotes: the
// quote, the backslash, the line ends and the other controls escaped,
// everything else as it is (an ill-formed UTF-8 sequence becomes U+FFFD).
// The result is always one literal. Agent texts are mostly JSON: in single
// quotes their double quotes cost nothing here and one byte in the command
// that carries the script to the page.
void AppendJsString(std::string& out, const std::string& text);

inline std::string JsString(const std::string& text) {
    std::string out;
    AppendJsString(out, text);
    return out;
}

}  // namespace engine

#pragma once

#include <string>

namespace brindle {

// `text` as a script string literal in double quotes. Quotes, backslashes,
// controls, '<', '>' and the two line separators are escaped; an ill-formed
// UTF-8 sequence becomes U+FFFD. The result is always one literal.
std::string JsString(const std::string& text);

}  // namespace brindle

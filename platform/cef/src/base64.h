#pragma once

#include <string>

namespace engine {

std::string Base64Encode(const std::string& bytes);
// False for text that is not standard Base64.
bool Base64Decode(const std::string& text, std::string& bytes);

}  // namespace engine

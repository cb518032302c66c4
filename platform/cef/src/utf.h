#pragma once

#include <string>

namespace engine {

// UTF-8 <-> UTF-32. Bad input ends the conversion; the result is what came
// before it.
std::string WideToUtf8(const std::wstring& wide);
std::wstring Utf8ToWide(const std::string& utf8);

}  // namespace engine

#pragma once

// Stateless conversions between the text forms that meet in the programs:
// UTF-32 wide text, UTF-8 text, the locale's multibyte text, Base64, URL,
// HTML and JSON escapes, and numbers. No operation throws or logs.

#include <stdint.h>

#include <string>

namespace yb {

// Replaces every match of `from` (non-empty) left to right; the search goes on
// after the inserted text, so replacements never overlap or cascade.
template <typename CharT>
std::basic_string<CharT> str_replace(const std::basic_string<CharT>& text,
                                     const std::basic_string<CharT>& from,
                                     const std::basic_string<CharT>& to) {
    std::basic_string<CharT> result(text);
    if (from.empty()) return result;
    typename std::basic_string<CharT>::size_type pos = 0;
    while ((pos = result.find(from, pos)) != std::basic_string<CharT>::npos) {
        result.replace(pos, from.size(), to);
        pos += to.size();
    }
    return result;
}

class StringConvert {
public:
    StringConvert() = delete;

    // UTF-8 <-> UTF-32. Bad input (a surrogate or a value above 0x10FFFF; an
    // ill-formed, overlong or cut-off UTF-8 sequence) ends the conversion: the
    // result is the conversion of everything before it.
    static std::string ToUTF8Str(const std::wstring& text);
    static std::wstring FromUTF8Str(const std::string& text);

    // The same conversions for callers that must reject bad input: `out` gets
    // the converted prefix, and the result says whether the whole text converted.
    static bool TryToUTF8Str(const std::wstring& text, std::string& out);
    static bool TryFromUTF8Str(const std::string& text, std::wstring& out);

    static std::string Replace(const std::string& text, const std::string& from, const std::string& to);
    static std::wstring Replace(const std::wstring& text, const std::wstring& from, const std::wstring& to);

    // Through the process locale (setlocale(LC_CTYPE, "") on every call, so not
    // thread-safe against other users of the locale). Empty when the text
    // cannot be converted.
    static std::string Unicode2Ascii(const std::wstring& text);
    static std::wstring Ascii2Unicode(const std::string& text);

    // Standard Base64 without line breaks. False, and `out` untouched, for a
    // null or empty input or text the decoder rejects.
    static bool Base64Encode(const unsigned char* data, int len, std::string& out);
    static bool Base64Decode(const char* data, int len, std::string& out);

    // Decimal as a string stream reads it; 0 when no number can be read.
    static int64_t Convert2Int64(const std::string& text);
    static std::string Convert2String(int64_t value);
    static int32_t WStringToInt(const std::wstring& text);
    static int64_t WStringToInt64(const std::wstring& text);
    static std::string ConvertDoubleToString(double value);  // "%f"

    static std::string URLEncode(const std::string& text);
    static std::string URLDecode(const std::string& text);
    static std::string Char2Hex(unsigned char byte);
    static std::string HtmlEncode(const std::string& text);
    static std::string JsonEscape(const std::string& text);

    static std::string removeLineBreak(const std::string& text);
    static std::wstring removeLineBreak(const std::wstring& text);
};

}  // namespace yb

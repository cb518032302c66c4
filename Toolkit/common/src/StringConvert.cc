#include "StringConvert.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "modp_b64.h"
#include "strutil.h"

namespace yb {

namespace {

bool Encodable(uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Decodes one well-formed sequence at `pos`; returns its length, or 0 when the
// bytes there are not well-formed UTF-8 (overlong, surrogate, above 0x10FFFF,
// a stray continuation byte, or cut off by the end of the text).
size_t DecodeUTF8(const std::string& text, size_t pos, uint32_t& cp) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t length;
    uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - pos < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[pos + i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || !Encodable(cp)) return 0;
    return length;
}

}  // namespace

bool StringConvert::TryToUTF8Str(const std::wstring& text, std::string& out) {
    // The toolkit's encoder stops at the first code point UTF-8 cannot carry.
    out = strutil::ToUTF8Str(text);
    return std::all_of(text.begin(), text.end(),
                       [](wchar_t c) { return Encodable(static_cast<uint32_t>(c)); });
}

bool StringConvert::TryFromUTF8Str(const std::string& text, std::wstring& out) {
    out.clear();
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t cp = 0;
        const size_t length = DecodeUTF8(text, pos, cp);
        if (length == 0) return false;
        out += static_cast<wchar_t>(cp);
        pos += length;
    }
    return true;
}

std::string StringConvert::ToUTF8Str(const std::wstring& text) { return strutil::ToUTF8Str(text); }

std::wstring StringConvert::FromUTF8Str(const std::string& text) {
    std::wstring out;
    TryFromUTF8Str(text, out);
    return out;
}

std::string StringConvert::Replace(const std::string& text, const std::string& from, const std::string& to) {
    return str_replace(text, from, to);
}

std::wstring StringConvert::Replace(const std::wstring& text, const std::wstring& from,
                                    const std::wstring& to) {
    return str_replace(text, from, to);
}

std::string StringConvert::Unicode2Ascii(const std::wstring& text) {
    setlocale(LC_CTYPE, "");
    const size_t size = wcstombs(nullptr, text.c_str(), 0);
    if (size == static_cast<size_t>(-1)) return std::string();
    std::vector<char> buffer(size + 1, '\0');
    wcstombs(buffer.data(), text.c_str(), size + 1);
    return std::string(buffer.data());
}

std::wstring StringConvert::Ascii2Unicode(const std::string& text) {
    setlocale(LC_CTYPE, "");
    const size_t size = mbstowcs(nullptr, text.c_str(), 0);
    if (size == static_cast<size_t>(-1)) return std::wstring();
    std::vector<wchar_t> buffer(size + 1, L'\0');
    mbstowcs(buffer.data(), text.c_str(), size + 1);
    return std::wstring(buffer.data());
}

bool StringConvert::Base64Encode(const unsigned char* data, int len, std::string& out) {
    if (data == nullptr || len <= 0) return false;
    std::vector<char> buffer((static_cast<size_t>(len) + 2) / 3 * 4 + 2, '\0');
    const int written = modp_b64_encode(buffer.data(), reinterpret_cast<const char*>(data), len);
    out.assign(buffer.data(), written);
    return true;
}

bool StringConvert::Base64Decode(const char* data, int len, std::string& out) {
    if (data == nullptr || len <= 0) return false;
    std::vector<char> buffer(static_cast<size_t>(len) / 4 * 3 + 3, '\0');
    const int written = modp_b64_decode(buffer.data(), data, len);
    if (written < 0) return false;
    out.assign(buffer.data(), written);
    return true;
}

int64_t StringConvert::Convert2Int64(const std::string& text) {
    std::istringstream in(text);
    int64_t value = 0;
    in >> value;
    return value;
}

std::string StringConvert::Convert2String(int64_t value) { return std::to_string(value); }

int32_t StringConvert::WStringToInt(const std::wstring& text) {
    std::wistringstream in(text);
    int32_t value = 0;
    in >> value;
    return value;
}

int64_t StringConvert::WStringToInt64(const std::wstring& text) {
    std::wistringstream in(text);
    int64_t value = 0;
    in >> value;
    return value;
}

std::string StringConvert::ConvertDoubleToString(double value) {
    const int size = std::snprintf(nullptr, 0, "%f", value);
    if (size < 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    std::snprintf(buffer.data(), buffer.size(), "%f", value);
    return std::string(buffer.data(), size);
}

std::string StringConvert::Char2Hex(unsigned char byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::string StringConvert::URLEncode(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += Char2Hex(c);
        }
    }
    return out;
}

std::string StringConvert::URLDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            const char digits[3] = {text[i + 1], text[i + 2], '\0'};
            out += static_cast<char>(std::strtol(digits, nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string StringConvert::HtmlEncode(const std::string& text) {
    std::string out = str_replace<char>(text, "&", "&amp;");
    out = str_replace<char>(out, "<", "&lt;");
    out = str_replace<char>(out, ">", "&gt;");
    return str_replace<char>(out, " ", "&nbsp;");
}

std::string StringConvert::JsonEscape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case 0:
                break;
            case 8:
                out += "\\b";
                break;
            case 9:
                out += "\\t";
                break;
            case 10:
                out += "\\n";
                break;
            case 12:
                out += "\\f";
                break;
            case 13:
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '/':
                out += "\\/";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                // U+2028 and U+2029 end a line in script text.
                if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                    (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                     static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    out += "\\n";
                    i += 2;
                } else {
                    out += text[i];
                }
        }
    }
    return out;
}

namespace {

template <typename CharT>
std::basic_string<CharT> RemoveLineBreaks(const std::basic_string<CharT>& text) {
    std::basic_string<CharT> out(text);
    const CharT breaks[] = {CharT('\r'), CharT('\n'), CharT(0)};
    typename std::basic_string<CharT>::size_type pos = 0;
    while ((pos = out.find_first_of(breaks, pos)) != std::basic_string<CharT>::npos) out.erase(pos, 1);
    return out;
}

}  // namespace

std::string StringConvert::removeLineBreak(const std::string& text) { return RemoveLineBreaks(text); }

std::wstring StringConvert::removeLineBreak(const std::wstring& text) { return RemoveLineBreaks(text); }

}  // namespace yb

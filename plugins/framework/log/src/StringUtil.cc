#include "plugins/framework/log/StringUtil.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/regex.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <iterator>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "modp_b64.h"

namespace Vorn {

namespace {

const size_t kFirstFormatSize = 512;
const size_t kLastFormatSize = 1048576;
const char kHexDigits[] = "0123456789ABCDEF";
// What base64Decode takes: the alphabet, and "=" as six zero bits.
const char kBase64Characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

template <typename String>
String& lowerOrUpper(String& text, bool upper) {
    typedef typename String::value_type Char;
    const std::ctype<Char>& ctype = std::use_facet<std::ctype<Char>>(std::locale());
    if (!text.empty()) {
        Char* begin = &text[0];
        if (upper) {
            ctype.toupper(begin, begin + text.size());
        } else {
            ctype.tolower(begin, begin + text.size());
        }
    }
    return text;
}

template <typename String>
String& trimLeftT(String& text) {
    std::locale locale;
    size_t i = 0;
    while (i < text.size() && std::isspace(text[i], locale)) ++i;
    text.erase(0, i);
    return text;
}

template <typename String>
String& trimRightT(String& text) {
    std::locale locale;
    size_t n = text.size();
    while (n > 0 && std::isspace(text[n - 1], locale)) --n;
    text.erase(n);
    return text;
}

template <typename Number, typename String>
Number readNumber(const String& text) {
    std::basic_istringstream<typename String::value_type> stream(text);
    Number value = 0;
    stream >> value;
    return value;
}

template <typename String>
String& replaceT(String& text, const String& from, const String& to) {
    if (from.empty()) return text;
    size_t at = text.find(from);
    while (at != String::npos) {
        text.replace(at, from.size(), to);
        at = text.find(from, at + to.size());
    }
    return text;
}

template <typename String>
void splitT(const String& text, const String& separator, std::vector<String>& out) {
    if (text.empty()) return;
    if (separator.empty()) {
        out.push_back(text);
        return;
    }
    size_t begin = 0;
    for (size_t at = text.find(separator); at != String::npos; at = text.find(separator, begin)) {
        out.push_back(text.substr(begin, at - begin));
        begin = at + separator.size();
    }
    out.push_back(text.substr(begin));
}

template <typename String>
void splitWithRegExpT(const String& text, const String& pattern, std::vector<String>& out) {
    typedef typename String::value_type Char;
    boost::basic_regex<Char> expression(pattern.c_str());
    if (text.empty()) return;
    boost::regex_token_iterator<typename String::const_iterator> it(text.begin(), text.end(), expression, -1),
        end;
    for (; it != end; ++it) out.push_back(it->str());
}

// The walk shared by section and sectionWithRegExp. A chunk is a piece with
// its leading separator (separator length 0 for section, whose separators
// are not part of the pieces).
template <typename String>
struct Chunk {
    String text;
    size_t separatorLength;
    bool empty() const { return text.size() == separatorLength; }
};

template <typename String>
String sectionOfChunks(const std::vector<Chunk<String>>& chunks, const String* fixedSeparator, int start,
                       int end, SectionFlag flags) {
    const int n = static_cast<int>(chunks.size());
    const bool skipEmpty = (flags & SectionFlagSkipEmpty) != 0;
    int m = n;
    if (skipEmpty) {
        m = 0;
        for (const auto& chunk : chunks) m += chunk.empty() ? 0 : 1;
    }
    if (start < 0) start += m;
    if (end < 0) end += m;
    String result;
    if (start > end || end < 0 || start >= n) return result;
    int first = start, last = end;
    for (int x = 0, i = 0; x <= end && i < n; ++i) {
        const Chunk<String>& chunk = chunks[i];
        if (x >= start) {
            if (fixedSeparator != nullptr) {
                if (x > start && i > 0) result += *fixedSeparator;
                result += chunk.text;
            } else if (x == start) {
                result += chunk.text.substr(chunk.separatorLength);
            } else {
                result += chunk.text;
            }
            if (x == start) first = i;
            if (x == end) last = i;
        }
        if (!(chunk.empty() && skipEmpty)) ++x;
    }
    if ((flags & SectionFlagLeadingSeparator) != 0) {
        if (fixedSeparator != nullptr) {
            if (first > 0) result = *fixedSeparator + result;
        } else if (first >= 0) {
            result = chunks[first].text.substr(0, chunks[first].separatorLength) + result;
        }
    }
    if ((flags & SectionFlagTrailingSeparator) != 0 && last < n - 1) {
        if (fixedSeparator != nullptr) {
            result += *fixedSeparator;
        } else {
            result += chunks[last + 1].text.substr(0, chunks[last + 1].separatorLength);
        }
    }
    return result;
}

template <typename String>
String sectionT(const String& text, const String& separator, int start, int end, SectionFlag flags) {
    std::vector<String> pieces;
    splitT(text, separator, pieces);
    std::vector<Chunk<String>> chunks;
    for (String& piece : pieces) chunks.push_back(Chunk<String>{std::move(piece), 0});
    return sectionOfChunks(chunks, &separator, start, end, flags);
}

template <typename String>
String sectionWithRegExpT(const String& text, const String& pattern, int start, int end, SectionFlag flags) {
    typedef typename String::value_type Char;
    boost::basic_regex<Char> expression(pattern.c_str());
    if (text.empty()) return String();
    std::vector<Chunk<String>> chunks;
    size_t chunkStart = 0, separatorLength = 0;
    boost::regex_iterator<typename String::const_iterator> it(text.begin(), text.end(), expression), last;
    for (; it != last; ++it) {
        size_t matchStart = static_cast<size_t>(it->position());
        chunks.push_back(Chunk<String>{text.substr(chunkStart, matchStart - chunkStart), separatorLength});
        chunkStart = matchStart;
        separatorLength = static_cast<size_t>(it->length());
    }
    chunks.push_back(Chunk<String>{text.substr(chunkStart), separatorLength});
    return sectionOfChunks<String>(chunks, nullptr, start, end, flags);
}

template <typename String>
String& removeLineBreakT(String& text) {
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') text[kept++] = text[i];
    }
    text.erase(kept);
    return text;
}

}  // namespace

std::string StringUtil::vsprintf(const std::string& format, va_list arguments) {
    std::string buffer;
    for (size_t size = kFirstFormatSize;; size *= 2) {
        buffer.resize(size);
        va_list copy;
        va_copy(copy, arguments);
        int n = ::vsnprintf(&buffer[0], size, format.c_str(), copy);
        va_end(copy);
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < size) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        if (size >= kLastFormatSize) {
            buffer.resize(size - 1);
            return buffer;
        }
    }
}

std::string StringUtil::sprintf(const char* format, ...) {
    if (format == nullptr) return std::string();
    va_list arguments;
    va_start(arguments, format);
    std::string text = vsprintf(format, arguments);
    va_end(arguments);
    return text;
}

std::wstring StringUtil::wsprintf(const char* format, ...) {
    if (format == nullptr) return std::wstring();
    va_list arguments;
    va_start(arguments, format);
    std::string text = vsprintf(format, arguments);
    va_end(arguments);
    return fromUTF8Str(text);
}

std::wstring StringUtil::fromUTF8Str(const std::string& text) {
    std::wstring out;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char lead = static_cast<unsigned char>(text[i++]);
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            continue;
        }
        int more;
        uint32_t code;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            code = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            code = lead & 0x07;
            if (lead == 0xF0) low = 0x90;   // no overlong forms
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            continue;  // a continuation byte or an invalid lead: one byte, no character
        }
        bool complete = true;
        for (int k = 0; k < more; ++k) {
            unsigned char next = i < n ? static_cast<unsigned char>(text[i]) : 0;
            if (i >= n || next < low || next > high) {
                complete = false;  // the offending byte starts the next sequence
                break;
            }
            code = (code << 6) | (next & 0x3F);
            ++i;
            low = 0x80;
            high = 0xBF;
        }
        if (complete) out.push_back(static_cast<wchar_t>(code));
    }
    return out;
}

std::string StringUtil::toUTF8Str(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        uint32_t code = static_cast<uint32_t>(c);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) continue;
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::string& StringUtil::makeLower(std::string& text) { return lowerOrUpper(text, false); }
std::wstring& StringUtil::makeLower(std::wstring& text) { return lowerOrUpper(text, false); }
std::string& StringUtil::makeUpper(std::string& text) { return lowerOrUpper(text, true); }
std::wstring& StringUtil::makeUpper(std::wstring& text) { return lowerOrUpper(text, true); }
std::string& StringUtil::trimLeft(std::string& text) { return trimLeftT(text); }
std::wstring& StringUtil::trimLeft(std::wstring& text) { return trimLeftT(text); }
std::string& StringUtil::trimRight(std::string& text) { return trimRightT(text); }
std::wstring& StringUtil::trimRight(std::wstring& text) { return trimRightT(text); }

bool StringUtil::base64Encode(const std::string& in, std::string& out) {
    out = modp_b64_encode(in.data(), in.size());
    return !out.empty();
}

bool StringUtil::base64Encode(const std::wstring& in, std::string& out) {
    return base64Encode(toUTF8Str(in), out);
}

bool StringUtil::base64Decode(const std::string& in, std::string& out) {
    // Checked first, so that the iterators below never throw.
    if (in.find_first_not_of(kBase64Characters) != std::string::npos) return false;
    typedef boost::archive::iterators::transform_width<
        boost::archive::iterators::binary_from_base64<std::string::const_iterator>, 8, 6>
        Bytes;
    // Whole bytes only: the bits of a last partial byte are dropped, and the
    // iterators are never asked for bits past the end of the text.
    const size_t whole = in.size() / 4 * 3 + in.size() % 4 * 6 / 8;
    std::string bytes;
    bytes.reserve(whole);
    std::copy_n(Bytes(in.begin()), whole, std::back_inserter(bytes));
    // One byte fewer for each "=" at the end.
    const size_t pads = in.size() - (in.find_last_not_of('=') + 1);
    bytes.resize(bytes.size() - std::min(pads, bytes.size()));
    out.swap(bytes);
    return !out.empty();
}

bool StringUtil::base64Decode(const std::string& in, std::wstring& out) {
    std::string bytes;
    if (!base64Decode(in, bytes)) return false;
    out = fromUTF8Str(bytes);
    return true;
}

long long StringUtil::stringToInt64(const std::string& text) { return readNumber<long long>(text); }
long long StringUtil::stringToInt64(const std::wstring& text) { return readNumber<long long>(text); }
int StringUtil::stringToInt(const std::string& text) { return readNumber<int>(text); }
int StringUtil::stringToInt(const std::wstring& text) { return readNumber<int>(text); }
unsigned int StringUtil::stringToUInt(const std::string& text) { return readNumber<unsigned int>(text); }
unsigned int StringUtil::stringToUInt(const std::wstring& text) { return readNumber<unsigned int>(text); }
float StringUtil::stringTofloat(const std::string& text) { return readNumber<float>(text); }
float StringUtil::stringTofloat(const std::wstring& text) { return readNumber<float>(text); }

std::string StringUtil::stringFromInt64(long long value) { return std::to_string(value); }
std::wstring StringUtil::wstringFromInt64(long long value) { return std::to_wstring(value); }
std::string StringUtil::stringFromUInt(unsigned int value) { return std::to_string(value); }
std::wstring StringUtil::wstringFromUInt(unsigned int value) { return std::to_wstring(value); }

std::string StringUtil::hexStringFromByte(unsigned char byte) {
    return std::string{kHexDigits[byte >> 4], kHexDigits[byte & 15]};
}

std::string StringUtil::hexStringFromByteArray(const unsigned char* data, unsigned length) {
    std::string text;
    if (data == nullptr) return text;
    text.reserve(2 * static_cast<size_t>(length));
    for (unsigned i = 0; i < length; ++i) text += hexStringFromByte(data[i]);
    return text;
}

std::string StringUtil::hexStringFromByteArray(const std::vector<unsigned char>& data) {
    return data.empty() ? std::string()
                        : hexStringFromByteArray(data.data(), static_cast<unsigned>(data.size()));
}

std::string StringUtil::jsonEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        char escaped = 0;
        switch (c) {
            case '\b':
                escaped = 'b';
                break;
            case '\t':
                escaped = 't';
                break;
            case '\n':
                escaped = 'n';
                break;
            case '\f':
                escaped = 'f';
                break;
            case '\r':
                escaped = 'r';
                break;
            case '"':
            case '/':
            case '\\':
                escaped = c;
                break;
            default:
                break;
        }
        if (escaped != 0) {
            out += '\\';
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string StringUtil::URLEncode(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hexStringFromByte(static_cast<unsigned char>(c));
        }
    }
    return out;
}

std::string StringUtil::URLDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            char digits[3] = {text[i + 1], text[i + 2], '\0'};
            out += static_cast<char>(strtol(digits, nullptr, 16) & 0xFF);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string& StringUtil::replace(std::string& text, const std::string& from, const std::string& to) {
    return replaceT(text, from, to);
}
std::wstring& StringUtil::replace(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    return replaceT(text, from, to);
}

void StringUtil::split(const std::string& text, const std::string& separator, std::vector<std::string>& out) {
    splitT(text, separator, out);
}
void StringUtil::split(const std::wstring& text, const std::wstring& separator,
                       std::vector<std::wstring>& out) {
    splitT(text, separator, out);
}
void StringUtil::splitWithRegExp(const std::string& text, const std::string& pattern,
                                 std::vector<std::string>& out) {
    splitWithRegExpT(text, pattern, out);
}
void StringUtil::splitWithRegExp(const std::wstring& text, const std::wstring& pattern,
                                 std::vector<std::wstring>& out) {
    splitWithRegExpT(text, pattern, out);
}

std::string StringUtil::section(const std::string& text, const std::string& separator, int start, int end,
                                SectionFlag flags) {
    return sectionT(text, separator, start, end, flags);
}
std::wstring StringUtil::section(const std::wstring& text, const std::wstring& separator, int start, int end,
                                 SectionFlag flags) {
    return sectionT(text, separator, start, end, flags);
}
std::string StringUtil::sectionWithRegExp(const std::string& text, const std::string& pattern, int start,
                                          int end, SectionFlag flags) {
    return sectionWithRegExpT(text, pattern, start, end, flags);
}
std::wstring StringUtil::sectionWithRegExp(const std::wstring& text, const std::wstring& pattern, int start,
                                           int end, SectionFlag flags) {
    return sectionWithRegExpT(text, pattern, start, end, flags);
}

std::string& StringUtil::removeLineBreak(std::string& text) { return removeLineBreakT(text); }
std::wstring& StringUtil::removeLineBreak(std::wstring& text) { return removeLineBreakT(text); }

std::string StringUtil::genUuidString() {
    boost::random::mt19937 generator(static_cast<uint32_t>(time(nullptr)));
    boost::uuids::basic_random_generator<boost::random::mt19937> uuids(generator);
    return boost::uuids::to_string(uuids());
}

std::wstring StringUtil::genUuidWString() {
    std::string text = genUuidString();
    return std::wstring(text.begin(), text.end());
}

std::string StringUtil::stringFromIpAddress(unsigned long address) {
    if (address > 0xFFFFFFFFUL) throw std::out_of_range("address_v4 from unsigned long");
    char text[16];
    snprintf(text, sizeof(text), "%lu.%lu.%lu.%lu", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
             (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

}  // namespace Vorn

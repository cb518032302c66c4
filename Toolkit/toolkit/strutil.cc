/*
 * Trims, matches, splits, changes the case of and converts strings. Private templates hold the
 * trimming, matching and splitting logic once, and the public narrow and wide overloads forward to
 * them. The two is_space overloads let one trimming template serve both character types. Functions
 * that take a string or vector to change return the same reference, so calls can be nested, as
 * Trim does.
 */
#include "strutil.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include "assert/__assert.h"

namespace strutil {

namespace {

// The classification functions are defined only for unsigned char values.
bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
bool is_space(wchar_t c) { return iswspace(static_cast<wint_t>(c)) != 0; }

template <class T>
T& trim_left(T& str) {
    // Counts the leading spaces first and erases them in one step, so the rest of the text moves
    // once. A text of spaces alone becomes empty.
    typename T::size_type i = 0;
    while (i < str.size() && is_space(str[i])) ++i;
    str.erase(0, i);
    return str;
}

template <class T>
T& trim_right(T& str) {
    // n is the number of characters to keep, so the loop can reach 0 without an index below zero.
    typename T::size_type n = str.size();
    while (n > 0 && is_space(str[n - 1])) --n;
    str.erase(n);
    return str;
}

template <class T>
bool starts_with(const T& str, const T& substr) {
    return substr.size() <= str.size() && str.compare(0, substr.size(), substr) == 0;
}

template <class T>
bool ends_with(const T& str, const T& substr) {
    // The size test comes first because the subtraction would wrap around for a suffix longer than
    // the text.
    return substr.size() <= str.size() && str.compare(str.size() - substr.size(), substr.size(), substr) == 0;
}

template <class T>
std::vector<T>& split_token(const T& str, const T& delimiters, std::vector<T>& ss) {
    // The tokenizer works on its own copies, so str may even be an element of ss, whose storage
    // push_back can move.
    Tokenizer<T> tokenizer(str, delimiters);
    while (tokenizer.NextToken()) ss.push_back(tokenizer.GetToken());
    return ss;
}

}  // namespace

std::string& TrimLeft(std::string& str) { return trim_left(str); }
std::string& TrimRight(std::string& str) { return trim_right(str); }
std::string& Trim(std::string& str) { return TrimRight(TrimLeft(str)); }
std::wstring& TrimLeft(std::wstring& str) { return trim_left(str); }
std::wstring& TrimRight(std::wstring& str) { return trim_right(str); }
std::wstring& Trim(std::wstring& str) { return TrimRight(TrimLeft(str)); }

std::string& ToLower(std::string& str) {
    // The cast keeps bytes from 0x80 up from reaching tolower as negative values, for which it is
    // undefined.
    for (char& c : str) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return str;
}

std::string& ToUpper(std::string& str) {
    for (char& c : str) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return str;
}

std::wstring& ToLower(std::wstring& str) {
    for (wchar_t& c : str) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
    return str;
}

std::wstring& ToUpper(std::wstring& str) {
    for (wchar_t& c : str) c = static_cast<wchar_t>(towupper(static_cast<wint_t>(c)));
    return str;
}

bool StartsWith(const std::string& str, const std::string& substr) { return starts_with(str, substr); }
bool EndsWith(const std::string& str, const std::string& substr) { return ends_with(str, substr); }
bool StartsWith(const std::wstring& str, const std::wstring& substr) { return starts_with(str, substr); }
bool EndsWith(const std::wstring& str, const std::wstring& substr) { return ends_with(str, substr); }

std::vector<std::string>& SplitToken(const std::string& str, const std::string& delimiters,
                                     std::vector<std::string>& ss) {
    return split_token(str, delimiters, ss);
}

std::vector<std::wstring>& SplitToken(const std::wstring& str, const std::wstring& delimiters,
                                      std::vector<std::wstring>& ss) {
    return split_token(str, delimiters, ss);
}

std::string Hex2Str(const char* _str, unsigned int _len) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    if (_str == nullptr) return out;
    out.reserve(_len * 2u);
    // Goes by the count and not by a terminator, so zero bytes are converted too. The byte 0xAF
    // gives "af", high half first.
    for (unsigned int i = 0; i < _len; ++i) {
        unsigned char b = static_cast<unsigned char>(_str[i]);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::string Str2Hex(const char* _str, unsigned int _len) {
    std::string out;
    if (_str == nullptr) return out;
    // An odd last character is dropped: "4a6" is one pair and gives the single byte 0x4A.
    unsigned int pairs = _len / 2;
    if (pairs > 64) pairs = 64;
    for (unsigned int i = 0; i < pairs; ++i) {
        // strtol needs a terminated text, and the terminator also stops it from reading into the
        // next pair.
        char pair[3] = {_str[2 * i], _str[2 * i + 1], '\0'};
        // A pair that is no number, such as "zz", reads as 0 and still adds a zero byte.
        out += static_cast<char>(strtol(pair, nullptr, 16));
    }
    return out;
}

std::string& URLEncode(const std::string& str, std::string& url) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (char ch : str) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Compares ranges instead of calling isalnum, so the result does not depend on the locale.
        // "a b/" is appended as "a+b%2F".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
            c == '-' || c == '.' || c == '_') {
            url += ch;
        } else if (c == ' ') {
            url += '+';
        } else {
            url += '%';
            url += kDigits[c >> 4];
            url += kDigits[c & 0x0F];
        }
    }
    return url;
}

std::string ToUTF8Str(const std::wstring& wstr) {
    std::string out;
    out.reserve(wstr.size());
    for (wchar_t wc : wstr) {
        // Made unsigned so that a negative wchar_t becomes a large value and fails the range check
        // below.
        uint32_t cp = static_cast<uint32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) break;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // The lead byte takes the top 4 bits and two bytes take 6 bits each: 0x20AC becomes E2
            // 82 AC.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Four bytes carry 3, 6, 6 and 6 bits: 0x1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string ReplaceChar(const char* const input_str, char from, char to) {
    // Must come before strlen, which is undefined for null; a null input gives an empty string.
    if (input_str == nullptr) return std::string();
    size_t len = strlen(input_str);
    // Spelled as a literal: the expression text is part of the log line.
    if (!(len < 16)) __ASSERT(__FILE__, __LINE__, __FUNCTION__, "len<16");
    // The length is unchanged, since one char replaces another: with the default arguments "a/b"
    // becomes "a_b".
    std::string out(input_str, len);
    for (char& c : out) {
        if (c == from) c = to;
    }
    return out;
}

}  // namespace strutil

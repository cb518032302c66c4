#pragma once

// Small string functions. Narrow forms take UTF-8 std::string, wide forms
// UTF-32 std::wstring. Character classes and case follow the process's current
// locale, byte by byte (as unsigned char) in the narrow forms and code point by
// code point in the wide ones. Functions that change a string in place return
// the same reference.

#include <string>
#include <vector>

namespace strutil {

std::string& TrimLeft(std::string& str);
std::string& TrimRight(std::string& str);
std::string& Trim(std::string& str);
std::wstring& TrimLeft(std::wstring& str);
std::wstring& TrimRight(std::wstring& str);
std::wstring& Trim(std::wstring& str);

std::string& ToLower(std::string& str);
std::string& ToUpper(std::string& str);
std::wstring& ToLower(std::wstring& str);
std::wstring& ToUpper(std::wstring& str);

// An empty prefix or suffix matches; one longer than the text does not.
bool StartsWith(const std::string& str, const std::string& substr);
bool EndsWith(const std::string& str, const std::string& substr);
bool StartsWith(const std::wstring& str, const std::wstring& substr);
bool EndsWith(const std::wstring& str, const std::wstring& substr);

// Appends every token of `str` separated by characters of `delimiters`; the
// vector is not cleared. Runs of delimiters never give an empty token.
std::vector<std::string>& SplitToken(const std::string& str, const std::string& delimiters,
                                     std::vector<std::string>& ss);
std::vector<std::wstring>& SplitToken(const std::wstring& str, const std::wstring& delimiters,
                                      std::vector<std::wstring>& ss);

// Two lower-case hexadecimal digits per byte.
std::string Hex2Str(const char* _str, unsigned int _len);
// Reads min(_len / 2, 64) pairs of characters, each as a base-16 number as
// strtol reads it, and returns those bytes (at most 64).
std::string Str2Hex(const char* _str, unsigned int _len);

// Appends the form encoding of `str` to `url`: A-Z, a-z, 0-9 and "*-._" stay,
// a space becomes "+", every other byte "%XX" in upper case.
std::string& URLEncode(const std::string& str, std::string& url);

// UTF-8 of the wide text; a code point UTF-8 cannot carry (a surrogate or a
// value above 0x10FFFF) ends the text, and the converted prefix is returned.
std::string ToUTF8Str(const std::wstring& wstr);

// A copy of `input_str` with every `from` replaced by `to`. Meant for short
// texts: one of 16 characters or more is reported, and still replaced.
std::string ReplaceChar(const char* const input_str, char from = '/', char to = '_');

// Splits a text into the tokens between runs of delimiter characters.
//
//   strutil::Tokenizer<std::string> tokens(text, ",");
//   while (tokens.NextToken()) use(tokens.GetToken());
template <class T>
class Tokenizer {
public:
    Tokenizer(const T& _str, const T& _delimiters) : offset_(0), string_(_str), delimiters_(_delimiters) {}

    // Finds the next token after the offset; false when there is none.
    bool NextToken(const T& delimiters) {
        typename T::size_type start = string_.find_first_not_of(delimiters, offset_);
        if (start == T::npos) {
            offset_ = string_.length();
            return false;
        }
        typename T::size_type end = string_.find_first_of(delimiters, start);
        if (end == T::npos) {
            token_ = string_.substr(start);
            offset_ = string_.length();
            return true;
        }
        token_ = string_.substr(start, end - start);
        offset_ = end;
        return true;
    }
    // With the delimiters given at construction.
    bool NextToken() { return NextToken(delimiters_); }

    // The last token found.
    const T& GetToken() const { return token_; }

private:
    typename T::size_type offset_;
    T string_;
    T token_;
    T delimiters_;
};

}  // namespace strutil

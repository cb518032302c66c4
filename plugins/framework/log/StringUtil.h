#pragma once

// Stateless string operations of the plug-in framework. Wide text is
// std::wstring holding one Unicode code point per element; narrow text is
// bytes (UTF-8 where text is meant). Operations that change their argument
// in place also return it.

#include <stdarg.h>

#include <string>
#include <vector>

namespace Vorn {

// Bits for section and sectionWithRegExp; other bits are ignored.
enum SectionFlag {
    SectionFlagSkipEmpty = 1,          // empty sections are not counted
    SectionFlagLeadingSeparator = 2,   // keep the separator before the first section taken
    SectionFlagTrailingSeparator = 4,  // keep the separator after the last section taken
};
inline SectionFlag operator|(SectionFlag a, SectionFlag b) {
    return static_cast<SectionFlag>(static_cast<int>(a) | static_cast<int>(b));
}

class StringUtil {
public:
    // printf formatting into a buffer of 512 bytes, doubled as needed up to
    // 1 MiB (longer output is cut to 1 MiB - 1). A formatting error gives "".
    static std::string vsprintf(const std::string& format, va_list arguments);
    static std::string sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static std::wstring wsprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Strict UTF-8: bad or incomplete sequences, overlong forms, surrogates and
    // values above U+10FFFF give no character; decoding goes on after them.
    static std::wstring fromUTF8Str(const std::string& text);
    // Surrogates and values above U+10FFFF are left out.
    static std::string toUTF8Str(const std::wstring& text);

    // Through the global locale's classification.
    static std::string& makeLower(std::string& text);
    static std::wstring& makeLower(std::wstring& text);
    static std::string& makeUpper(std::string& text);
    static std::wstring& makeUpper(std::wstring& text);
    static std::string& trimLeft(std::string& text);
    static std::wstring& trimLeft(std::wstring& text);
    static std::string& trimRight(std::string& text);
    static std::wstring& trimRight(std::wstring& text);

    // Standard alphabet, "=" padding, no line breaks; true when out is not empty.
    static bool base64Encode(const std::string& in, std::string& out);
    static bool base64Encode(const std::wstring& in, std::string& out);
    // Any character outside the alphabet and "=" gives false with out unchanged.
    static bool base64Decode(const std::string& in, std::string& out);
    static bool base64Decode(const std::string& in, std::wstring& out);

    // Formatted stream extraction: no number gives 0, out of range gives the
    // type's limit.
    static long long stringToInt64(const std::string& text);
    static long long stringToInt64(const std::wstring& text);
    static int stringToInt(const std::string& text);
    static int stringToInt(const std::wstring& text);
    static unsigned int stringToUInt(const std::string& text);
    static unsigned int stringToUInt(const std::wstring& text);
    static float stringTofloat(const std::string& text);
    static float stringTofloat(const std::wstring& text);

    static std::string stringFromInt64(long long value);
    static std::wstring wstringFromInt64(long long value);
    static std::string stringFromUInt(unsigned int value);
    static std::wstring wstringFromUInt(unsigned int value);

    // Upper-case hex digits, no separators.
    static std::string hexStringFromByte(unsigned char byte);
    static std::string hexStringFromByteArray(const unsigned char* data, unsigned length);
    static std::string hexStringFromByteArray(const std::vector<unsigned char>& data);

    static std::string jsonEscape(const std::string& text);
    static std::string URLEncode(const std::string& text);
    static std::string URLDecode(const std::string& text);

    // Inserted text is never searched again. An empty from changes nothing.
    static std::string& replace(std::string& text, const std::string& from, const std::string& to);
    static std::wstring& replace(std::wstring& text, const std::wstring& from, const std::wstring& to);

    // Pieces are appended to out. An empty separator yields the whole text.
    static void split(const std::string& text, const std::string& separator, std::vector<std::string>& out);
    static void split(const std::wstring& text, const std::wstring& separator,
                      std::vector<std::wstring>& out);
    // Perl syntax; an invalid pattern throws the regular-expression error.
    static void splitWithRegExp(const std::string& text, const std::string& pattern,
                                std::vector<std::string>& out);
    static void splitWithRegExp(const std::wstring& text, const std::wstring& pattern,
                                std::vector<std::wstring>& out);

    // Pieces start to end (negative positions count from the end).
    static std::string section(const std::string& text, const std::string& separator, int start, int end,
                               SectionFlag flags);
    static std::wstring section(const std::wstring& text, const std::wstring& separator, int start, int end,
                                SectionFlag flags);
    static std::string sectionWithRegExp(const std::string& text, const std::string& pattern, int start,
                                         int end, SectionFlag flags);
    static std::wstring sectionWithRegExp(const std::wstring& text, const std::wstring& pattern, int start,
                                          int end, SectionFlag flags);

    static std::string& removeLineBreak(std::string& text);
    static std::wstring& removeLineBreak(std::wstring& text);

    // A version 4 UUID, lower case 8-4-4-4-12, from a generator seeded with
    // the time in seconds (calls within one second give the same text).
    static std::string genUuidString();
    static std::wstring genUuidWString();

    // Dotted decimal, most significant byte first; 2^32 or more throws
    // std::out_of_range.
    static std::string stringFromIpAddress(unsigned long address);
};

}  // namespace Vorn

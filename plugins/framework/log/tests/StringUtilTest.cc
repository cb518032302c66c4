// Vorn::StringUtil: vectors of each operation.

#include <gtest/gtest.h>
#include <time.h>

#include <boost/regex.hpp>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/framework/log/StringUtil.h"

namespace {

using Vorn::StringUtil;
using Strings = std::vector<std::string>;

// Turns variable arguments into the va_list that StringUtil::vsprintf takes. The list is started
// and ended here, around the call.
std::string format(const char* f, ...) {
    va_list arguments;
    va_start(arguments, f);
    std::string text = StringUtil::vsprintf(f, arguments);
    va_end(arguments);
    return text;
}

TEST(StringUtilTest, VsprintfGrowsItsBuffer) {
    // 511 to 513 lie on both sides of 512, where a buffer of that size would have to grow; 1048575
    // is the longest result that is not cut.
    for (size_t length : {0u, 1u, 511u, 512u, 513u, 5000u, 1048575u}) {
        std::string text = format("%s", std::string(length, 'x').c_str());
        EXPECT_EQ(text.size(), length);
    }
    // Output beyond 1 MiB - 1 is cut to it; arguments are read again on every try.
    EXPECT_EQ(format("%s|%d", std::string(1048576 + 10, 'y').c_str(), 5).size(), 1048575u);
    // The number and the last word come after the 600-byte argument. If a second try went on with
    // a list that was already read, this end of the text would be wrong.
    EXPECT_EQ(format("%s %d %s", std::string(600, 'a').c_str(), 42, "end"),
              std::string(600, 'a') + " 42 end");
    // 3.25 lies exactly between two one-digit results and is printed as 3.2, then filled with
    // zeros to a width of five.
    EXPECT_EQ(StringUtil::sprintf("%05.1f|%x", 3.25, 255u), "003.2|ff");
    // The formatted bytes are decoded as UTF-8: two bytes become one wide character.
    EXPECT_EQ(StringUtil::wsprintf("%s", "\xc3\xa4"), std::wstring(L"\u00e4"));
}

// Malformed input is dropped without a replacement character, and decoding goes on with the next
// good byte, so "a\xff" followed by "b" gives "ab". Encoding drops values that are not code points
// in the same way.
TEST(StringUtilTest, Utf8Codec) {
    // The decode table goes in one direction only, because several different malformed inputs give
    // the same wide text.
    struct Case {
        std::string utf8;
        std::wstring wide;
    } decodes[] = {
        {"", L""},
        {"a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", L"a\u00e4\u20ac\U0001F600"},
        {"\xc0\x80", L""},  // overlong NUL
        {"\xe2\x82", L""},  // incomplete at the end
        {"a\xff"
         "b",
         L"ab"},                              // invalid byte
        {"\xe0\x80\xaf", L""},                // overlong three-byte form
        {"\xed\xa0\x80z", L"z"},              // surrogate
        {"\xf4\x90\x80\x80", L""},            // above U+10FFFF
        {"\xf4\x8f\xbf\xbf", L"\U0010FFFF"},  // the last code point
        {"\xe2\x82"
         "a",
         L"a"},  // cut short by a plain byte
        {"\x80\xbf"
         "c",
         L"c"},  // stray continuation bytes
    };
    for (const Case& c : decodes) EXPECT_EQ(StringUtil::fromUTF8Str(c.utf8), c.wide) << c.utf8;

    std::wstring wide = L"a\u00e4\u20ac\U0001F600";
    EXPECT_EQ(StringUtil::toUTF8Str(wide), "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80");
    // Built from numbers because a string literal cannot name a surrogate or a value above
    // U+10FFFF. 0x110000 needs a wchar_t wider than 16 bits.
    std::wstring bad = {L'x', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'y'};
    EXPECT_EQ(StringUtil::toUTF8Str(bad), "xy");
}

// These functions change their argument and also return it, so each check starts from the text the
// one before it left. Only ASCII letters change case; "Ä" stays as it is in both directions.
TEST(StringUtilTest, CaseAndTrim) {
    std::string s = " \t\nMixed Ä Case\r\v\f ";
    EXPECT_EQ(StringUtil::trimLeft(s), "Mixed Ä Case\r\v\f ");
    EXPECT_EQ(StringUtil::trimRight(s), "Mixed Ä Case");
    EXPECT_EQ(StringUtil::makeLower(s), "mixed Ä case");
    EXPECT_EQ(StringUtil::makeUpper(s), "MIXED Ä CASE");
    std::wstring w = L"  Wide\t";
    // trimLeft's result refers to w itself, so the outer call trims w too. The two checks below
    // depend on that.
    EXPECT_EQ(StringUtil::trimRight(StringUtil::trimLeft(w)), L"Wide");
    EXPECT_EQ(StringUtil::makeUpper(w), L"WIDE");
    EXPECT_EQ(StringUtil::makeLower(w), L"wide");
}

// One, two and three input bytes give two, one and no "=". What happens to the output on failure
// depends on the cause: empty input clears it, while a character outside the alphabet leaves it
// alone.
TEST(StringUtilTest, Base64) {
    struct Case {
        // The last case is built with an explicit length, because its first byte is zero and would
        // otherwise end the string.
        std::string plain, encoded;
    } cases[] = {{"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {std::string("\0\xff", 2), "AP8="}};
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(StringUtil::base64Encode(c.plain, out));
        EXPECT_EQ(out, c.encoded);
        EXPECT_TRUE(StringUtil::base64Decode(c.encoded, out));
        EXPECT_EQ(out, c.plain);
    }
    std::string out = "kept";
    EXPECT_FALSE(StringUtil::base64Encode(std::string(), out));
    EXPECT_EQ(out, "");
    // The padding may be left out when decoding.
    EXPECT_TRUE(StringUtil::base64Decode("TQ", out));
    EXPECT_EQ(out, "M");
    out = "kept";
    // A space, a line feed and the "-" of the URL alphabet are refused, even when the line feed
    // comes after complete padding.
    for (const char* bad : {"TQ =", "TQ==\n", "T-Q="}) {
        EXPECT_FALSE(StringUtil::base64Decode(bad, out)) << bad;
        EXPECT_EQ(out, "kept");
    }
    EXPECT_FALSE(StringUtil::base64Decode("", out));
    EXPECT_EQ(out, "");
    std::string encoded;
    // Wide text is encoded through UTF-8: U+00E4 becomes the bytes C3 A4, which give "w6Q=".
    EXPECT_TRUE(StringUtil::base64Encode(std::wstring(L"\u00e4"), encoded));
    EXPECT_EQ(encoded, "w6Q=");
    std::wstring wide = L"kept";
    EXPECT_FALSE(StringUtil::base64Decode("w6 Q", wide));
    EXPECT_EQ(wide, L"kept");
    EXPECT_TRUE(StringUtil::base64Decode(encoded, wide));
    EXPECT_EQ(wide, L"\u00e4");
}

TEST(StringUtilTest, Base64DecodeReadsEveryPadAsZeroBits) {
    // "=" is six zero bits wherever it stands, bits short of a byte at the end
    // are dropped, and each "=" at the end takes one byte off.
    struct Case {
        // "T=Q=" reads as 010011 000000 010000 000000, the bytes 4C 04 00; the one "=" at the end
        // takes off the last, leaving "L\x04". "TQ===" has 30 bits, three whole bytes, and three
        // "=" at the end take off all of them, so it fails.
        const char* text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"T=Q=", true, "L\x04"}, {"=Q==", true, "\x01"}, {"TWE", true, "Ma"},
        {"TWFuT", true, "Man"},  {"TQ===", false, ""},   {"====", false, ""},
    };
    for (const Case& c : cases) {
        std::string out = "kept";
        EXPECT_EQ(StringUtil::base64Decode(c.text, out), c.ok) << c.text;
        // A failure with no bytes left clears the output, unlike one caused by a bad character.
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

// Parsing skips leading blanks, stops at the first character that does not fit, and gives 0 when
// there is no number.
TEST(StringUtilTest, Numbers) {
    EXPECT_EQ(StringUtil::stringToInt(" 42abc"), 42);
    EXPECT_EQ(StringUtil::stringToInt("abc"), 0);
    // Values out of range stop at the limits of int instead of wrapping.
    EXPECT_EQ(StringUtil::stringToInt("99999999999"), 2147483647);
    EXPECT_EQ(StringUtil::stringToInt("-99999999999"), -2147483647 - 1);
    // A negative number is not refused: -1 wraps to the largest 32-bit value.
    EXPECT_EQ(StringUtil::stringToUInt("-1"), 4294967295u);
    EXPECT_EQ(StringUtil::stringToInt64(L"-9000000000x"), -9000000000LL);
    EXPECT_EQ(StringUtil::stringToUInt(L"7"), 7u);
    EXPECT_FLOAT_EQ(StringUtil::stringTofloat("2.5e1z"), 25.0f);
    EXPECT_FLOAT_EQ(StringUtil::stringTofloat(L"x"), 0.0f);
    EXPECT_EQ(StringUtil::stringFromInt64(-12), "-12");
    EXPECT_EQ(StringUtil::wstringFromInt64(-12), L"-12");
    EXPECT_EQ(StringUtil::stringFromUInt(4294967295u), "4294967295");
    EXPECT_EQ(StringUtil::wstringFromUInt(3), L"3");
    const unsigned char bytes[] = {0x00, 0xAB};
    EXPECT_EQ(StringUtil::hexStringFromByteArray(bytes, 2), "00AB");
    // A null array gives empty text even though the length says 2.
    EXPECT_EQ(StringUtil::hexStringFromByteArray(nullptr, 2), "");
    EXPECT_EQ(StringUtil::hexStringFromByteArray(std::vector<unsigned char>{0x0f, 0xf0}), "0FF0");
    EXPECT_EQ(StringUtil::hexStringFromByteArray(std::vector<unsigned char>{}), "");
    // The highest byte comes first: 0x7F000001 is 7F 00 00 01.
    EXPECT_EQ(StringUtil::stringFromIpAddress(0x7F000001UL), "127.0.0.1");
    EXPECT_EQ(StringUtil::stringFromIpAddress(0xFFFFFFFFUL), "255.255.255.255");
    try {
        // The first value that does not fit in 32 bits. The constant needs a 64-bit unsigned long.
        StringUtil::stringFromIpAddress(0x100000000UL);
        // Reached only if the call did not throw. EXPECT_THROW would check the type but not the
        // message.
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "address_v4 from unsigned long");
    }
}

TEST(StringUtilTest, Escaping) {
    EXPECT_EQ(StringUtil::jsonEscape("a/b"), "a\\/b");
    EXPECT_EQ(StringUtil::jsonEscape("\b\t\n\f\r\"\\\x01"), "\\b\\t\\n\\f\\r\\\"\\\\\x01");
    // A space is encoded as "%20" and never as "+", yet decoding accepts "+" as a space.
    EXPECT_EQ(StringUtil::URLEncode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(StringUtil::URLEncode("\xe4-._~Az09"), "%E4-._~Az09");
    struct Case {
        std::string in, out;
    } decodes[] = {
        {"a+b%41", "a bA"}, {"%4", "%4"}, {"%zz", std::string(1, '\0')},
        {"%e4%", "\xe4%"},  {"%", "%"},   {"", ""},
    };
    for (const Case& c : decodes) EXPECT_EQ(StringUtil::URLDecode(c.in), c.out) << c.in;
    std::string text = "a\r\nb\nc\r";
    EXPECT_EQ(StringUtil::removeLineBreak(text), "abc");
    std::wstring wide = L"\r\nx\n";
    EXPECT_EQ(StringUtil::removeLineBreak(wide), L"x");
}

TEST(StringUtilTest, ReplaceAndSplit) {
    std::string text = "aaa";
    // The search goes on after the inserted text, so each of the three letters is replaced once
    // and the new ones are not searched again.
    EXPECT_EQ(StringUtil::replace(text, "a", "aa"), "aaaaaa");
    text = "abc";
    // An empty search text matches nothing.
    EXPECT_EQ(StringUtil::replace(text, "", "x"), "abc");
    std::wstring wide = L"x-y-z";
    EXPECT_EQ(StringUtil::replace(wide, L"-", L""), L"xyz");

    struct Case {
        std::string text, separator;
        // Both results for the same separator. They differ in two ways: the regular expression
        // version drops an empty last part, as in "a,,b,", and only it reads ", ?" as a pattern.
        // Empty parts at the start and in the middle are kept by both.
        Strings plain, regex;
    } cases[] = {
        {"", ",", {}, {}},
        {"abc", ",", {"abc"}, {"abc"}},
        {"a,,b,", ",", {"a", "", "b", ""}, {"a", "", "b"}},
        {",a", ",", {"", "a"}, {"", "a"}},
        {"a, b,c", ", ?", {"a, b,c"}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        Strings plain = {"kept"}, regex = {"kept"};
        StringUtil::split(c.text, c.separator, plain);
        StringUtil::splitWithRegExp(c.text, c.separator, regex);
        // Starts at the second element to skip the "kept" put there beforehand.
        EXPECT_EQ(Strings(plain.begin() + 1, plain.end()), c.plain) << c.text;
        EXPECT_EQ(Strings(regex.begin() + 1, regex.end()), c.regex) << c.text;
        EXPECT_EQ(plain.front(), "kept");  // out is appended to, not cleared
    }
    Strings whole;
    StringUtil::split("abc", "", whole);
    EXPECT_EQ(whole, Strings{"abc"});
    std::vector<std::wstring> wideParts;
    StringUtil::splitWithRegExp(std::wstring(L"a1b22c"), std::wstring(L"[0-9]+"), wideParts);
    EXPECT_EQ(wideParts, (std::vector<std::wstring>{L"a", L"b", L"c"}));
    Strings never;
    // A malformed pattern comes out as an exception from Boost, not as an empty result.
    EXPECT_THROW(StringUtil::splitWithRegExp("abc", "(", never), boost::regex_error);
}

// Fields count from 0, or from the end when negative, so -1 is the last. The result runs from the
// first to the last chosen field with the separators between them unchanged, and a range that
// selects nothing gives an empty string.
TEST(StringUtilTest, Sections) {
    using Vorn::SectionFlag;
    const SectionFlag none = SectionFlag(0);
    // Asks for the separators around the range as well. In "a,b,c,d", field 0 gives "a," because
    // nothing stands before it.
    const SectionFlag both = Vorn::SectionFlagLeadingSeparator | Vorn::SectionFlagTrailingSeparator;
    struct Case {
        const char* text;
        const char* separator;
        int start, end;
        // SectionFlagSkipEmpty leaves empty fields out of the counting, not out of the text:
        // fields 0 to 1 of "a,,b" are a and b, and the result keeps both commas.
        SectionFlag flags;
        const char* plain;
    } cases[] = {
        {"a,b,c,d", ",", 1, 2, none, "b,c"},
        {"a,b,c,d", ",", -1, -1, none, "d"},
        {"a,b,c,d", ",", 1, 2, both, ",b,c,"},
        {"a,b,c,d", ",", 0, 0, both, "a,"},
        {"a,b,c", ",", -2, -1, none, "b,c"},
        {"a,b,c", ",", 5, 9, none, ""},
        {"a,b,c", ",", 2, 1, none, ""},
        {"a,b,c", ",", 0, -9, none, ""},
        {"a,,b", ",", 0, 1, Vorn::SectionFlagSkipEmpty, "a,,b"},
        {",,a,,b,,", ",", -1, -1, Vorn::SectionFlagSkipEmpty, "b"},
        {"a::b::c", "::", 1, 1, both, "::b::"},
        {"", ",", 0, 0, none, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtil::section(c.text, c.separator, c.start, c.end, c.flags), c.plain)
            << c.text << " " << c.start << ".." << c.end;
    }
    EXPECT_EQ(StringUtil::section(std::wstring(L"a,b,c"), std::wstring(L","), 1, -1, none), L"b,c");

    struct RegexCase {
        const char* text;
        const char* pattern;
        int start, end;
        // With a pattern, the separators are returned as they stood in the text: field 1 of
        // "a1b22c" with its trailing separator is "b22". For "a12b" split at single digits, the
        // empty field between 1 and 2 is not counted, so b is field 1.
        SectionFlag flags;
        const char* result;
    } regexCases[] = {
        {"a1b22c", "[0-9]+", 1, 1, none, "b"},
        {"a1b22c", "[0-9]+", 1, 1, Vorn::SectionFlagTrailingSeparator, "b22"},
        {"a1b22c", "[0-9]+", 1, 1, Vorn::SectionFlagLeadingSeparator, "1b"},
        {"a1b22c", "[0-9]+", 0, -1, none, "a1b22c"},
        {"a1b22c", "[0-9]+", -1, -1, none, "c"},
        {"a1b22c", "[0-9]+", 3, 4, none, ""},
        {"abc", "[0-9]+", 0, 0, none, "abc"},
        {"", "[0-9]+", 0, 0, none, ""},
        {"a12b", "[0-9]", 1, 2, Vorn::SectionFlagSkipEmpty, "b"},
    };
    for (const RegexCase& c : regexCases) {
        EXPECT_EQ(StringUtil::sectionWithRegExp(c.text, c.pattern, c.start, c.end, c.flags), c.result)
            << c.text << " " << c.start << ".." << c.end;
    }
    EXPECT_EQ(StringUtil::sectionWithRegExp(std::wstring(L"x--y-z"), std::wstring(L"-+"), 1, 2, none),
              L"y-z");
}

TEST(StringUtilTest, UuidText) {
    // The third group starts with the version digit 4, and the fourth with 8, 9, a or b for the
    // variant.
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // Retry across a second boundary: two calls in one second give one text.
    for (int attempt = 0; attempt < 3; ++attempt) {
        time_t before = time(nullptr);
        std::string first = StringUtil::genUuidString();
        std::string second = StringUtil::genUuidString();
        // The second changed during the two calls, so they may rightly differ; try again.
        if (time(nullptr) != before) continue;
        EXPECT_EQ(first, second);
        EXPECT_TRUE(std::regex_match(first, shape)) << first;
        // Index 14 follows 8 digits, a dash, 4 digits and a dash.
        EXPECT_EQ(first[14], '4');
        std::wstring wide = StringUtil::genUuidWString();
        // The wide call came later, so the clock is checked once more; if the second has passed,
        // only this comparison is skipped.
        if (time(nullptr) == before) {
            EXPECT_EQ(std::string(wide.begin(), wide.end()), first);
        }
        return;
    }
    // Reached only when all three attempts crossed a second, since a completed attempt returns
    // above.
    FAIL() << "the clock kept crossing seconds";
}

}  // namespace

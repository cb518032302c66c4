#include <gtest/gtest.h>

#include <string>

#include "StringConvert.h"

using yb::StringConvert;

TEST(StringConvertTest, Utf8RoundTripAcrossAllSequenceLengths) {
    const std::wstring wide = {L'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
    const std::string utf8 =
        "a\x7F"
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    EXPECT_EQ(StringConvert::ToUTF8Str(wide), utf8);
    EXPECT_EQ(StringConvert::FromUTF8Str(utf8), wide);
    EXPECT_EQ(StringConvert::ToUTF8Str(L""), "");
    EXPECT_EQ(StringConvert::FromUTF8Str(""), L"");
}

TEST(StringConvertTest, BadUtf8KeepsTheConvertedPrefix) {
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"lone 0xFF", std::string("ab\xFF"
                                  "cd")},
        {"stray continuation", std::string("ab\x80"
                                           "cd")},
        {"overlong slash", std::string("ab\xC0\xAF"
                                       "cd")},
        {"overlong three-byte", std::string("ab\xE0\x80\xAF")},
        {"surrogate", std::string("ab\xED\xA0\x80")},
        {"above 0x10FFFF", std::string("ab\xF4\x90\x80\x80")},
        {"cut off at the end", std::string("ab\xE2\x82")},
        {"bad continuation", std::string("ab\xE2\x28\xA1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringConvert::FromUTF8Str(c.input), L"ab");
        std::wstring out;
        EXPECT_FALSE(StringConvert::TryFromUTF8Str(c.input, out));
        EXPECT_EQ(out, L"ab");
    }
    std::wstring out;
    EXPECT_TRUE(StringConvert::TryFromUTF8Str("a\xC3\xA9", out));
    EXPECT_EQ(out, L"a\u00E9");
}

TEST(StringConvertTest, UnencodableCodePointEndsToUtf8) {
    const wchar_t bad[] = {0xD800, 0xDFFF, 0x110000, static_cast<wchar_t>(-1)};
    for (wchar_t c : bad) {
        SCOPED_TRACE(static_cast<long>(c));
        std::wstring wide = L"x\u00E9";
        wide += c;
        wide += L"y";
        EXPECT_EQ(StringConvert::ToUTF8Str(wide), "x\xC3\xA9");
        std::string out;
        EXPECT_FALSE(StringConvert::TryToUTF8Str(wide, out));
        EXPECT_EQ(out, "x\xC3\xA9");
    }
    std::string out;
    EXPECT_TRUE(StringConvert::TryToUTF8Str(L"ok", out));
    EXPECT_EQ(out, "ok");
}

TEST(StringConvertTest, ReplaceResumesAfterTheInsertedText) {
    EXPECT_EQ(StringConvert::Replace("C:\\a\\b", "\\", "/"), "C:/a/b");
    EXPECT_EQ(StringConvert::Replace("aabb", "ab", ""), "ab");
    EXPECT_EQ(StringConvert::Replace("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(StringConvert::Replace(L"x-y-z", L"-", L"--"), L"x--y--z");
}

TEST(StringConvertTest, Base64Encode) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"abc", "YWJj"},        {"ab", "YWI="}, {"a", "YQ=="}, {std::string("\0\xFF\xFE\x01", 4), "AP/+AQ=="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        std::string out = "old";
        ASSERT_TRUE(StringConvert::Base64Encode(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                                c.bytes.size(), out));
        EXPECT_EQ(out, c.text);  // exactly the characters, no terminating zero
        std::string back;
        ASSERT_TRUE(StringConvert::Base64Decode(c.text.data(), c.text.size(), back));
        EXPECT_EQ(back, c.bytes);
    }
    std::string out = "untouched";
    EXPECT_FALSE(StringConvert::Base64Encode(nullptr, 3, out));
    EXPECT_FALSE(StringConvert::Base64Encode(reinterpret_cast<const unsigned char*>("a"), 0, out));
    EXPECT_EQ(out, "untouched");
}

TEST(StringConvertTest, Base64DecodeRejectsBadTextAndLeavesOutput) {
    const char* bad[] = {"YWJ", "YW=j", "YWJjZ", "Y===", "====", "YW J", "YWJ\n", "=YWI"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::string out = "untouched";
        EXPECT_FALSE(StringConvert::Base64Decode(text, std::char_traits<char>::length(text), out));
        EXPECT_EQ(out, "untouched");
    }
    std::string out = "untouched";
    EXPECT_FALSE(StringConvert::Base64Decode(nullptr, 4, out));
    EXPECT_FALSE(StringConvert::Base64Decode("", 0, out));
    EXPECT_EQ(out, "untouched");
}

TEST(StringConvertTest, Numbers) {
    EXPECT_EQ(StringConvert::Convert2Int64("  -42abc"), -42);
    EXPECT_EQ(StringConvert::Convert2Int64("abc"), 0);
    EXPECT_EQ(StringConvert::Convert2Int64(""), 0);
    EXPECT_EQ(StringConvert::Convert2Int64("+9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StringConvert::WStringToInt(L""), 0);
    EXPECT_EQ(StringConvert::WStringToInt(L"   "), 0);
    EXPECT_EQ(StringConvert::WStringToInt(L" 17x"), 17);
    EXPECT_EQ(StringConvert::WStringToInt64(L""), 0);
    EXPECT_EQ(StringConvert::WStringToInt64(L"-5000000000"), -5000000000LL);
    EXPECT_EQ(StringConvert::Convert2String(-12), "-12");
    EXPECT_EQ(StringConvert::Convert2String(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(StringConvert::ConvertDoubleToString(1.5), "1.500000");
    EXPECT_EQ(StringConvert::ConvertDoubleToString(1e20), "100000000000000000000.000000");
}

TEST(StringConvertTest, Escapes) {
    EXPECT_EQ(StringConvert::URLEncode("a b/\xC3\xA9"), "a%20b%2F%C3%A9");
    EXPECT_EQ(StringConvert::URLEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(StringConvert::URLDecode("a+b%2"), "a b%2");
    EXPECT_EQ(StringConvert::URLDecode("%41%zz%"), std::string("A\0%", 3));
    EXPECT_EQ(StringConvert::Char2Hex(0xAF), "AF");
    EXPECT_EQ(StringConvert::HtmlEncode("<a & b>"), "&lt;a&nbsp;&amp;&nbsp;b&gt;");
    EXPECT_EQ(StringConvert::HtmlEncode("\"q\""), "\"q\"");
}

TEST(StringConvertTest, JsonEscape) {
    const std::string in = std::string("a\0b", 3) + "\b\t\n\f\r\"/\\" + "\x01" + "\xE2\x80\xA8" +
                           "\xE2\x80\xA9" + "\xE2\x80\xAA" + "\xC3\xA9";
    EXPECT_EQ(StringConvert::JsonEscape(in), "ab\\b\\t\\n\\f\\r\\\"\\/\\\\\x01\\n\\n\xE2\x80\xAA\xC3\xA9");
    EXPECT_EQ(StringConvert::JsonEscape("\xE2\x80"), "\xE2\x80");  // cut-off form copied
}

TEST(StringConvertTest, RemoveLineBreak) {
    EXPECT_EQ(StringConvert::removeLineBreak("a\r\nb\n\nc\r"), "abc");
    EXPECT_EQ(StringConvert::removeLineBreak(L"\n\rx\ny"), L"xy");
}

TEST(StringConvertTest, LocaleConversionsOfAscii) {
    EXPECT_EQ(StringConvert::Unicode2Ascii(L"plain"), "plain");
    EXPECT_EQ(StringConvert::Ascii2Unicode("plain"), L"plain");
}

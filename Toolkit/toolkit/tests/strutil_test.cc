#include "strutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/log_capture.h"

using vorn::testing::LogCapture;

namespace {

using Tokens = std::vector<std::string>;

TEST(StrUtil, Trim) {
    struct Case {
        std::string in, left, right, both;
    } cases[] = {
        {" \t", "", "", ""},
        {"a \n", "a \n", "a", "a"},
        {"\r\v\fx y ", "x y ", "\r\v\fx y", "x y"},
        {"", "", "", ""},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // bytes above 0x7F are not blanks
    };
    for (const Case& c : cases) {
        std::string l = c.in, r = c.in, b = c.in;
        EXPECT_EQ(strutil::TrimLeft(l), c.left);
        EXPECT_EQ(strutil::TrimRight(r), c.right);
        EXPECT_EQ(&strutil::Trim(b), &b);
        EXPECT_EQ(b, c.both);
    }
    std::wstring w = L" \t\x3b1 ";
    EXPECT_EQ(strutil::Trim(w), L"\x3b1");
}

TEST(StrUtil, Case) {
    std::string s = "aBc-\xC3\x89";
    EXPECT_EQ(strutil::ToUpper(s), "ABC-\xC3\x89");  // UTF-8 bytes stay in the C locale
    EXPECT_EQ(strutil::ToLower(s), "abc-\xC3\x89");
    std::wstring w = L"aBc";
    EXPECT_EQ(strutil::ToUpper(w), L"ABC");
    EXPECT_EQ(strutil::ToLower(w), L"abc");
}

TEST(StrUtil, PrefixAndSuffix) {
    struct Case {
        const char *text, *affix;
        bool starts, ends;
    } cases[] = {
        {"abc", "", true, true},
        {"abc", "ab", true, false},
        {"abc", "bc", false, true},
        {"c", "bc", false, false},
        {"abc", "abc", true, true},
        {"", "", true, true},
        {"svcd_20191021.xlog", "svcd_", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strutil::StartsWith(std::string(c.text), std::string(c.affix)), c.starts)
            << c.text << c.affix;
        EXPECT_EQ(strutil::EndsWith(std::string(c.text), std::string(c.affix)), c.ends) << c.text << c.affix;
    }
    EXPECT_TRUE(strutil::EndsWith(std::wstring(L"a.xlog"), std::wstring(L".xlog")));
    EXPECT_FALSE(strutil::StartsWith(std::wstring(L"a"), std::wstring(L"ab")));
}

TEST(StrUtil, SplitToken) {
    struct Case {
        const char* text;
        const char* delimiters;
        Tokens tokens;
    } cases[] = {
        {",a,,b,", ",", {"a", "b"}},      {",,,", ",", {}}, {"abc", ",", {"abc"}}, {"", ",", {}},
        {"a b;c", " ;", {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        Tokens out{"kept"};
        strutil::SplitToken(c.text, c.delimiters, out);
        Tokens expected{"kept"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(out, expected) << c.text;
    }
    std::vector<std::wstring> wide;
    strutil::SplitToken(L"x/y", L"/", wide);
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"x", L"y"}));

    strutil::Tokenizer<std::string> tokens("a,b;c", ",");
    ASSERT_TRUE(tokens.NextToken());
    EXPECT_EQ(tokens.GetToken(), "a");
    ASSERT_TRUE(tokens.NextToken(";"));  // another set from the same offset
    EXPECT_EQ(tokens.GetToken(), ",b");
    ASSERT_TRUE(tokens.NextToken());
    EXPECT_EQ(tokens.GetToken(), ";c");
    EXPECT_FALSE(tokens.NextToken());
}

TEST(StrUtil, Hex) {
    EXPECT_EQ(strutil::Hex2Str("\x0a\xff", 2), "0aff");
    EXPECT_EQ(strutil::Hex2Str("", 0), "");
    EXPECT_EQ(strutil::Str2Hex("0aff", 4), "\x0a\xff");
    EXPECT_EQ(strutil::Str2Hex("0af", 3), "\x0a");  // a final odd character is ignored
    EXPECT_EQ(strutil::Str2Hex("zza?", 4), std::string("\0\x0a", 2));
    std::string many(200, 'f');
    EXPECT_EQ(strutil::Str2Hex(many.data(), static_cast<unsigned>(many.size())), std::string(64, '\xff'));
}

TEST(StrUtil, URLEncode) {
    std::string url = "q=";
    EXPECT_EQ(strutil::URLEncode("a b~*", url), "q=a+b%7E*");
    std::string out;
    EXPECT_EQ(strutil::URLEncode("\xC3\xA9-._/", out), "%C3%A9-._%2F");
    std::string empty;
    EXPECT_EQ(strutil::URLEncode("", empty), "");
}

TEST(StrUtil, ToUTF8Str) {
    EXPECT_EQ(strutil::ToUTF8Str(L"a\xE9\x20AC\x1F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    std::wstring bad = L"ab";
    bad += static_cast<wchar_t>(0xD800);
    bad += L"cd";
    EXPECT_EQ(strutil::ToUTF8Str(bad), "ab");
    std::wstring big = L"x";
    big += static_cast<wchar_t>(0x110000);
    EXPECT_EQ(strutil::ToUTF8Str(big), "x");
    EXPECT_EQ(strutil::ToUTF8Str(L""), "");
}

TEST(StrUtil, ReplaceChar) {
    LogCapture capture;
    EXPECT_EQ(strutil::ReplaceChar("a.b.c", '.', '_'), "a_b_c");
    EXPECT_EQ(strutil::ReplaceChar("/x/y"), "_x_y");
    EXPECT_TRUE(capture.Records().empty());
    EXPECT_EQ(strutil::ReplaceChar("0123456789.12345", '.', '_'), "0123456789_12345");
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"[ASSERT(len<16)]"});
}

}  // namespace

// The script-literal encoder, byte for byte. That a page reads each literal
// back as the text is shown end to end by libBrindle's tests.

#include <gtest/gtest.h>

#include <string>

#include "script/JsString.h"

namespace {

TEST(JsString, EscapesWhatEndsOrBreaksALiteralAndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string text, literal;
    };
    const Case cases[] = {
        {"empty", "", "''"},
        {"plain, double quotes included", "{\"status\": 2}", "'{\"status\": 2}'"},
        {"quote and backslash", "it's \\", "'it\\'s \\\\'"},
        {"line ends", "a\nb\rc", "'a\\nb\\rc'"},
        {"other controls and DEL", std::string("\x00\x01\t\x1f\x7f", 5), "'\\x00\\x01\\x09\\x1f\\x7f'"},
        {"well-formed UTF-8 of every length", "\xc3\xa9\xe5\x90\x8d\xf0\x9f\x98\x80",
         "'\xc3\xa9\xe5\x90\x8d\xf0\x9f\x98\x80'"},
        {"the two line separators of scripts", "\xe2\x80\xa8\xe2\x80\xa9", "'\\u2028\\u2029'"},
        // Each ill-formed byte becomes U+FFFD; what follows it is read anew.
        {"a lone continuation byte", "\x80x", "'\xef\xbf\xbdx'"},
        {"a sequence cut short", "\xe5\x90", "'\xef\xbf\xbd\xef\xbf\xbd'"},
        {"an overlong form", "\xc0\xa7", "'\xef\xbf\xbd\xef\xbf\xbd'"},
        {"a surrogate", "\xed\xa0\x80", "'\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd'"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "'\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd'"},
        {"a lead byte that none is", "\xff'", "'\xef\xbf\xbd\\''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(engine::JsString(c.text), c.literal);
        std::string out = "f(";
        engine::AppendJsString(out, c.text);
        EXPECT_EQ(out, "f(" + c.literal);
    }
}

}  // namespace

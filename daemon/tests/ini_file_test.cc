#include <gtest/gtest.h>

#include <string>

#include "daemon/util/IniFile.h"
#include "testing/log_capture.h"
#include "testing/test_root.h"
#include "xlogger/xlogger.h"

using vorn::testing::readFile;
using vorn::testing::root;
using vorn::testing::writeFile;

using vorn::testing::LogCapture;

namespace {

IniFile At(const std::string& path, const std::string& section) {
    IniFile ini(path);
    ini.setSection(section);
    return ini;
}

}  // namespace

TEST(IniFileTest, ReadsWholeSectionAndKeyNames) {
    const std::string path =
        writeFile("update.ini",
                  "[General]\r\nenvCount=2\r\n\r\n"
                  "[env1]\nsite=a\ncheck=5\n"
                  "[env10]\n; site=x\nsite = b\nsite=b\n=orphan\nurl=http://h/?q=1\nempty=\n"
                  "[env2]\ncheckUrl=http://c\nx=1=2\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;  // readStr with the default "d"
    };
    const Case cases[] = {
        {"General", "envCount", "2"},
        {"General", "currentEnv", "d"},
        {"env1", "site", "a"},
        {"env10", "site", "b"},     // "[env1]" is no prefix match for env10
        {"env10", "site ", " b"},   // blanks are part of key and value
        {"env1", "checkUrl", "d"},  // "check=" is no prefix match for checkUrl
        {"env2", "check", "d"},     // nor the other way round
        {"env2", "checkUrl", "http://c"},
        {"env10", "; site", "d"},  // comments are never found
        {"env10", "", "d"},
        {"", "site", "d"},
        {"env10", "url", "http://h/?q=1"},
        {"env10", "empty", ""},  // found: empty, not the default
        {"env2", "x", "1=2"},
        {"env2", "x=1", "2"},  // each "=" is tried from the left
        {"env", "site", "d"},
        {"env100", "site", "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(At(path, c.section).readStr(c.key, "d"), c.expected);
    }
    EXPECT_EQ(At(path, "General").readInt("envCount", 0), 2);
    EXPECT_EQ(At(path, "General").readInt("missing", -7), -7);
    EXPECT_EQ(At(path, "env10").readInt("empty", 9), 0);
    EXPECT_EQ(At(path, "env10").readInt("url", 9), 0);
    EXPECT_EQ(At(root() + "/missing.ini", "General").readStr("envCount", "none"), "none");
}

TEST(IniFileTest, LaterMatchingSectionIsSearchedAndValuesAreCut) {
    const std::string long_value(5000, 'v');
    const std::string path =
        writeFile("a.ini", "[s]\nother=1\n[t]\nk=no\n[s]\nk=" + long_value +
                               "\nn=  -42abc\nbig=123456789012345678901234567890123456\n");
    IniFile ini = At(path, "s");
    EXPECT_EQ(ini.readStr("k", ""), long_value.substr(0, 4095));
    EXPECT_EQ(ini.readStr("missing", std::string(5000, 'd')), std::string(4095, 'd'));
    EXPECT_EQ(ini.readInt("n", 0), -42);
    EXPECT_EQ(ini.readInt("other", 0), 1);
}

TEST(IniFileTest, SizeLimit) {
    const std::string head = "[General]\nk=v\n";
    const std::string fits = writeFile("fits.ini", head + std::string(16383 - head.size(), ';'));
    const std::string too_large = writeFile("large.ini", head + std::string(16384 - head.size(), ';'));
    LogCapture capture;
    EXPECT_EQ(At(fits, "General").readStr("k", "d"), "v");
    EXPECT_TRUE(capture.Texts().empty());
    EXPECT_EQ(At(too_large, "General").readStr("k", "d"), "d");
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_NE(capture.Texts()[0].find(too_large), std::string::npos);

    // Writing never replaces a file it could not read whole.
    EXPECT_FALSE(At(too_large, "General").write("k", "w"));
    EXPECT_EQ(readFile(too_large).size(), 16384u);
    // Nor writes a text that would not read back.
    EXPECT_FALSE(At(fits, "General").write("k", "vvv"));
    EXPECT_EQ(readFile(fits).size(), 16383u);
}

TEST(IniFileTest, ZeroAndFfBytesEndTheText) {
    const std::string path = writeFile("z.ini", std::string("[s]\na=1\n\0b=2\n", 14));
    EXPECT_EQ(At(path, "s").readStr("b", "d"), "d");
    const std::string ff = writeFile("ff.ini", "[s]\na=1\xFF\nb=2\n");
    EXPECT_EQ(At(ff, "s").readStr("a", "d"), "1");
    EXPECT_EQ(At(ff, "s").readStr("b", "d"), "d");
}

TEST(IniFileTest, Write) {
    const std::string path = root() + "/w.ini";
    IniFile ini = At(path, "General");
    EXPECT_TRUE(ini.write("a", 1));
    EXPECT_EQ(readFile(path), "[General]\na=1\n");
    EXPECT_TRUE(ini.write("a", 2));
    EXPECT_EQ(readFile(path), "[General]\na=2\n");
    EXPECT_TRUE(ini.write("b", "x y"));
    EXPECT_EQ(readFile(path), "[General]\nb=x y\na=2\n");
    EXPECT_TRUE(At(path, "env1").write("site", "s"));
    EXPECT_EQ(readFile(path), "[General]\nb=x y\na=2\n\n[env1]\nsite=s\n");
    EXPECT_TRUE(At(path, "env10").write("site", "t"));  // a section of its own, not env1's
    EXPECT_EQ(At(path, "env1").readStr("site", ""), "s");
    EXPECT_EQ(At(path, "env10").readStr("site", ""), "t");

    EXPECT_FALSE(At(path, "").write("k", "v"));
    EXPECT_FALSE(ini.write("", "v"));
    EXPECT_FALSE(At(root() + "/no/such/folder.ini", "s").write("k", "v"));
}

// A "[" line without "]" is no header: it neither hides the headers after it
// nor makes a write report success for a value that never reads back.
TEST(IniFileTest, HeaderWithoutClosingBraceIsNoHeader) {
    const std::string path = writeFile("open.ini", "[General\nenvCount=3\n[env1]\nsite=a\n[env2\nsite=b\n");
    EXPECT_EQ(At(path, "env1").readStr("site", "d"), "a");  // "[env2" does not end env1's body either
    EXPECT_EQ(At(path, "General").readStr("envCount", "d"), "d");
    EXPECT_EQ(At(path, "env2").readStr("site", "d"), "d");

    IniFile general = At(path, "General");
    ASSERT_TRUE(general.write("envCount", 1));
    EXPECT_EQ(general.readInt("envCount", 0), 1);
    ASSERT_TRUE(general.write("envCount", 2));
    EXPECT_EQ(general.readInt("envCount", 0), 2);
    EXPECT_EQ(readFile(path),
              "[General\nenvCount=3\n[env1]\nsite=a\n[env2\nsite=b\n\n[General]\nenvCount=2\n");
}

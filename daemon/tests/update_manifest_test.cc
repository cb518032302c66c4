// The manifest reader, the comparison, the check URL and the path checks.
#include <gtest/gtest.h>

#include <fstream>

#include "daemon/update/EnvUpdate.h"
#include "daemon/update/SafePath.h"
#include "testing/test_root.h"

namespace {

// Sets path and checksum and leaves the other fields at their defaults, so the comparison below
// can depend on nothing else that differs.
UpdateFileInfo Entry(const std::string& path, const std::string& checksum) {
    UpdateFileInfo info;
    info.path = path;
    info.checksum = checksum;
    return info;
}

// Keeps order and duplicates, so a file listed twice would show up in the expectation.
std::vector<std::string> Paths(const std::vector<UpdateFileInfo>& list) {
    std::vector<std::string> paths;
    for (const UpdateFileInfo& e : list) paths.push_back(e.path);
    return paths;
}

}  // namespace

// The list is driven by the remote manifest: /gone.txt, which the store alone has, is not
// reported, and neither is /e/nochecksum.txt, new but without a checksum.
TEST(UpdateManifestTest, ComparisonIgnoresPathCaseButNotChecksumCase) {
    EnvUpdate env;
    std::vector<UpdateFileInfo> remote = {Entry("/B/Lib.dylib", "abc"), Entry("/a/same.txt", "111"),
                                          Entry("/c/case.txt", "ABC"),  Entry("/d/dup.txt", "new"),
                                          Entry("/d/dup.txt", "old"),   Entry("/e/nochecksum.txt", "")};
    std::vector<UpdateFileInfo> store = {Entry("/b/lib.dylib", "abc"), Entry("/a/same.txt", "111"),
                                         Entry("/c/case.txt", "abc"), Entry("/d/dup.txt", "old"),
                                         Entry("/gone.txt", "x")};
    env.GetUpdateFiles(remote, store);
    // Only the checksum that differs in letter case and the duplicate whose
    // first entry differs; the reported path is the remote one.
    EXPECT_EQ(Paths(env.m_vecUpgredeFiles), (std::vector<std::string>{"/c/case.txt", "/d/dup.txt"}));
    // The first of the two /d/dup.txt entries wins. The second, "old", equals the store and would
    // have hidden the change had it been the one compared.
    EXPECT_EQ(env.m_vecUpgredeFiles[1].checksum, "new");
    EXPECT_EQ(env.m_uAddFileCount, 2);
}

// Element names do not matter, direct children of the root do: <f>, <g> and <h> each give an
// entry, the nested <deep> gives none.
TEST(UpdateManifestTest, ReaderTakesEveryChildAndTheLastVersion) {
    const std::string path = vorn::testing::writeFile("Config.xml",
                                                      "<?xml version=\"1.0\"?>\n<anything>\n"
                                                      "  <f size=\"12abc\" checksum=\"c1\" version=\"1\" "
                                                      "path=\"/x/one\" extra=\"y\"><deep path=\"/no\"/></f>\n"
                                                      "  <g version=\"2\"/>\n"
                                                      "  <h path=\"/x/three\"/>\n"
                                                      "</anything>\n");
    EnvUpdate env;
    std::vector<UpdateFileInfo> list;
    ASSERT_TRUE(env.ParseConfigXml(list, path, true));
    // Fatal, because the lines below index the list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, "/x/one");
    // The size is read from its leading digits: "12abc" gives 12, not an error.
    EXPECT_EQ(list[0].size, 12);
    EXPECT_EQ(list[0].checksum, "c1");
    // <g> has no path but still takes its place in the list, so the caller has to expect entries
    // with an empty path.
    EXPECT_EQ(list[1].path, "");
    EXPECT_EQ(env.m_vecConfigFiles.size(), 2u);  // only entries with a path
    // <h>, the last child, has no version and does not clear the "2" found before it.
    EXPECT_EQ(env.readXmlVersion(path), "2");
    EXPECT_FALSE(env.ParseConfigXml(list, vorn::testing::writeFile("bad.xml", "needupdate=true"), false));
    // A missing file gives an empty version, the same answer as an unreadable manifest gets in the
    // next test.
    EXPECT_EQ(env.readXmlVersion(vorn::testing::root() + "/missing.xml"), "");
}

// TinyXML gets only whole UTF-8: a manifest cut inside a multi-byte
// character (which TinyXML would read past) or holding invalid bytes is a
// parse error, while one with whole multi-byte text and "\r\n" line ends
// reads as before.
TEST(UpdateManifestTest, ManifestThatIsNotWholeUtf8IsAParseError) {
    // The path holds one character of three bytes, E4 B8 AD; the cut cases below end after one or
    // two of them.
    const std::string good = "<Config>\r\n  <f path=\"/\xE4\xB8\xAD/one\" version=\"7\"/>\r\n</Config>";
    EnvUpdate env;
    std::vector<UpdateFileInfo> list;
    ASSERT_TRUE(env.ParseConfigXml(list, vorn::testing::writeFile("good.xml", good), false));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "/\xE4\xB8\xAD/one");
    const struct {
        const char* name;
        // A std::string with an explicit length where needed: the zero byte case has 31 bytes of
        // XML, the zero and 4 bytes of "<x/>", 36 in all. As a plain C string it would end at 31
        // and be a valid manifest.
        std::string text;
    } kBad[] = {
        {"cut after the root", good + "\n\xE4\xB8"},
        {"cut inside a value", "<Config><f path=\"/a\xE4"},
        {"stray continuation byte", "<Config><f path=\"/a\x80\"/></Config>"},
        {"overlong slash", "<Config><f path=\"/a\xC0\xAF\"/></Config>"},
        {"surrogate", "<Config><f path=\"/a\xED\xA0\x80\"/></Config>"},
        {"zero byte", std::string("<Config><f path=\"/a\"/></Config>\0<x/>", 36)},
        // Valid, but larger than any release's manifest: not read whole.
        {"over 4 MiB", good + "<!--" + std::string(4u << 20, 'x') + "-->"},
    };
    for (const auto& bad : kBad) {
        SCOPED_TRACE(bad.name);
        std::vector<UpdateFileInfo> none;
        const std::string path = vorn::testing::writeFile("bad.xml", bad.text);
        EXPECT_FALSE(env.ParseConfigXml(none, path, false));
        // The version reader has to refuse the same files, or a manifest that cannot be parsed
        // could still supply a version.
        EXPECT_EQ(env.readXmlVersion(path), "");
    }
}

TEST(UpdateManifestTest, CheckUrlWithoutProductOrVersion) {
    EnvUpdate env;
    env.m_envInfo.strCheckUrl = "http://svc/check";
    env.m_envInfo.strA = "6";
    env.m_envInfo.strSite = "60000";
    // Without a product the "dru_p" parameter is left out but the "&" before "a" stays; without a
    // version there is no "v". Both ids are "0" until SetRequest is called.
    EXPECT_EQ(env.makeCheckUpdateUrl(), "http://svc/check?&a=6&s=60000&sk=&ct=&siteId=0&user_id=0");
    env.m_envInfo.strProductId = "p";
    env.m_envInfo.strLocalVersion = "3.1";
    // The first two arguments become siteId and user_id; the third does not appear in the URL.
    env.SetRequest("1001", "42", "cmd");
    EXPECT_EQ(env.makeCheckUpdateUrl(),
              "http://svc/check?dru_p=p&a=6&s=60000&sk=&ct=&siteId=1001&user_id=42&v=3.1");
    env.m_envInfo.strCheckUrl = "";
    // An empty base gives an empty result, not a query without an address, so callers can test for
    // it.
    EXPECT_EQ(env.makeCheckUpdateUrl(), "");
}

TEST(UpdateManifestTest, UrlsByPortSetting) {
    const struct {
        const char* url;
        const char* port;
        const char* check;  // base of the check URL
        const char* download;
        const char* archive;
    } cases[] = {
        {"http://svc/u", "", "http://svc/u", "http://svc/u?dru_p=p", "http://svc/u/x.zip"},
        {"http://svc/u", "80", "http://svc/u", "http://svc/u?dru_p=p", "http://svc/u:80/x.zip"},
        {"http://svc/u", "8080", "//svc/u", "?dru_p=p", "http://svc/u:8080/x.zip"},
        {"svc/u", "8080", "", "?dru_p=p", ""},
        {"svc/u", "", "svc/u", "svc/u?dru_p=p", ""},
    };
    for (const auto& c : cases) {
        EnvUpdate env;
        env.m_envInfo.strProductId = "p";
        env.m_envInfo.strCheckUrl = env.m_envInfo.strDownUrl = c.url;
        env.m_envInfo.strCheckPort = env.m_envInfo.strDownPort = c.port;
        EXPECT_EQ(env.makeCheckUpdateUrl(),
                  std::string(c.check) + "?dru_p=p&a=&s=&sk=&ct=&siteId=0&user_id=0")
            << c.url << " " << c.port;
        EXPECT_EQ(env.makeDownloadUrl(), c.download) << c.url << " " << c.port;
        EXPECT_EQ(env.makeZipDownloadUrl("/x.zip"), c.archive) << c.url << " " << c.port;
    }
}

// Both kinds of slash separate components; empty ones and "." are dropped. Each row with a ".."
// component is refused, even "/a/..", which would end at the root and not above it, while "...b"
// is an ordinary name. A path with nothing left, such as "/", is refused too.
TEST(UpdateManifestTest, PathsFromDownloadedDataStayInsideTheirRoot) {
    const struct {
        const char* path;
        const char* normalised;  // null: refused
    } cases[] = {
        {"/a/b.txt", "a/b.txt"},  {"\\a\\b.txt", "a/b.txt"},   {"//a/./b.txt", "a/b.txt"},
        {"a/b/", "a/b"},          {"/../etc/passwd", nullptr}, {"/a/../../b", nullptr},
        {"\\..\\..\\b", nullptr}, {"/a/..", nullptr},          {"", nullptr},
        {"/", nullptr},           {"/a/...b", "a/...b"},
    };
    for (const auto& c : cases) {
        std::string out;
        bool ok = NormaliseInsideRoot(c.path, out);
        EXPECT_EQ(ok, c.normalised != nullptr) << c.path;
        // `out` is compared for accepted paths only; after a refusal its content is not part of
        // what is tested.
        if (c.normalised != nullptr) {
            EXPECT_EQ(out, c.normalised) << c.path;
        }
    }
    EXPECT_EQ(JoinInsideRoot("/r", "\\x\\y"), "/r/x/y");
    // A refused path gives an empty string instead of the bare root, so the caller must test for
    // empty before using the result.
    EXPECT_EQ(JoinInsideRoot("/r", "/../y"), "");
}

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "StringConvert.h"
#include "daemon/util/WardSvcFileUtil.h"
#include "testing/test_root.h"

namespace fs = std::filesystem;
using vorn::testing::readFile;
using vorn::testing::root;
using vorn::testing::writeFile;
using WardSvc::FileUtil;

namespace {

std::wstring Wide(const std::string& text) { return yb::StringConvert::FromUTF8Str(text); }
std::wstring Backslashed(const std::string& text) {
    return Wide(yb::StringConvert::Replace(text, "/", "\\"));
}

}  // namespace

TEST(DaemonFileUtilTest, CreateFolder) {
    EXPECT_TRUE(FileUtil::CreateFolder(Backslashed(root() + "/new/parent/child")));
    EXPECT_TRUE(fs::is_directory(root() + "/new/parent/child"));
    EXPECT_EQ(fs::status(root() + "/new/parent").permissions() & fs::perms::others_write, fs::perms::none);

    writeFile("new/parent/child/keep", "k");
    EXPECT_FALSE(FileUtil::CreateFolder(Wide(root() + "/new/parent/child")));  // exists: unchanged
    EXPECT_EQ(readFile(root() + "/new/parent/child/keep"), "k");
    const std::string file = writeFile("plain", "p");
    EXPECT_FALSE(FileUtil::CreateFolder(Wide(file)));
    EXPECT_FALSE(FileUtil::CreateFolder(Wide(file + "/below")));
}

TEST(DaemonFileUtilTest, DeleteFileEx) {
    writeFile("tree/a/b", "1");
    writeFile("outside/kept", "k");
    fs::create_symlink(root() + "/outside", root() + "/tree/link");
    EXPECT_TRUE(FileUtil::DeleteFileEx(Backslashed(root() + "/tree")));
    EXPECT_FALSE(fs::exists(root() + "/tree"));
    EXPECT_EQ(readFile(root() + "/outside/kept"), "k");  // links are removed, not followed
    EXPECT_FALSE(FileUtil::DeleteFileEx(Wide(root() + "/tree")));
    const std::string file = writeFile("f", "x");
    EXPECT_TRUE(FileUtil::DeleteFileEx(Wide(file)));
    EXPECT_FALSE(fs::exists(file));
}

TEST(DaemonFileUtilTest, CopyFileEX) {
    const std::string src = writeFile("store/Resources/6/60000/Config.xml", "new");
    writeFile("store/Resources/6/60000/lib/x.dylib", "lib");
    fs::create_symlink("lib/x.dylib", root() + "/store/Resources/6/60000/link");

    struct Case {
        const char* name;
        std::string source, destination, expected;
    };
    const std::string dst_root = root() + "/install/Resources";
    writeFile("install/Resources/existing.xml", "old");
    const Case cases[] = {
        {"replaces an existing file", src, dst_root + "/existing.xml", "new"},
        {"creates missing parents", src, dst_root + "/a/b/c/Config.xml", "new"},
        {"backslash separators", src, yb::StringConvert::Replace(dst_root + "/bs/Config.xml", "/", "\\"),
         "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(FileUtil::CopyFileEX(Wide(c.source), Wide(c.destination)));
        EXPECT_EQ(readFile(yb::StringConvert::Replace(c.destination, "\\", "/")), c.expected);
    }

    // A folder with its contents; a link stays a link.
    writeFile("install/Resources/dir/stale", "s");
    FileUtil::CopyFileEX(Wide(root() + "/store/Resources/6/60000"), Wide(dst_root + "/dir"));
    EXPECT_EQ(readFile(dst_root + "/dir/lib/x.dylib"), "lib");
    EXPECT_TRUE(fs::is_symlink(dst_root + "/dir/link"));
    EXPECT_FALSE(fs::exists(dst_root + "/dir/stale"));

    // A missing source leaves the destination removed and its folder made.
    writeFile("install/other/target", "old");
    FileUtil::CopyFileEX(Wide(root() + "/store/missing"), Wide(root() + "/install/other/target"));
    EXPECT_FALSE(fs::exists(root() + "/install/other/target"));
    FileUtil::CopyFileEX(Wide(root() + "/store/missing"), Wide(root() + "/install/fresh/target"));
    EXPECT_TRUE(fs::is_directory(root() + "/install/fresh"));
    EXPECT_FALSE(fs::exists(root() + "/install/fresh/target"));
}

TEST(DaemonFileUtilTest, SmallOperations) {
    EXPECT_EQ(FileUtil::ConvertFileSeperator(L"a/b\\c/d"), L"a\\b\\c\\d");
    EXPECT_FALSE(FileUtil::IsFolder(Wide(root())));
    EXPECT_TRUE(FileUtil::FileExist(Backslashed(writeFile("e/x", ""))));
    EXPECT_TRUE(FileUtil::FileExist(Wide(root() + "/e")));
    EXPECT_FALSE(FileUtil::FileExist(Wide(root() + "/e/y")));

    // A plain executable: the bundle is its folder, without "/Contents/".
    std::wstring path;
    FileUtil::ProcessPath(path);
    EXPECT_EQ(path, Wide(vorn::testing::executableDir()));
    EXPECT_EQ(FileUtil::ProcessPath(), vorn::testing::executableDir());
}

TEST(DaemonFileUtilTest, SaveFileReplacesInOneStep) {
    const std::string path = writeFile("state/data.txt", "old contents");
    FileUtil::SaveFile(path, std::string("new\0bytes", 9));
    EXPECT_EQ(readFile(path), std::string("new\0bytes", 9));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root() + "/state")) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{path});        // nothing written aside is left
    FileUtil::SaveFile(root() + "/missing/data.txt", "x");  // not reported, nothing made
    EXPECT_FALSE(fs::exists(root() + "/missing"));
}

TEST(DaemonFileUtilTest, GetDirectoryContentListsVisibleFilesOnly) {
    writeFile("list/b.txt", "");
    writeFile("list/a.zip", "");
    writeFile("list/.hidden", "");
    writeFile("list/sub/inner", "");
    std::vector<std::wstring> names = {L"kept"};
    FileUtil::GetDirectoryContent(Wide(root() + "/list"), names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"kept", L"a.zip", L"b.txt"}));
    FileUtil::GetDirectoryContent(Wide(root() + "/none"), names);
    EXPECT_EQ(names.size(), 3u);
}

TEST(DaemonFileUtilTest, OpenRunsTheOpenCommandFromPath) {
    // A recording stand-in for "open", first on PATH.
    const std::string bin = vorn::testing::makeDir("bin");
    const std::string record = root() + "/open.log";
    writeFile(
        "bin/open",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> \"$OPEN_LOG\"\necho >> \"$OPEN_LOG\"\n");
    chmod((bin + "/open").c_str(), 0755);
    const std::string old_path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    setenv("OPEN_LOG", record.c_str(), 1);

    FileUtil::OpenFolder(Backslashed(root() + "/a b/file.txt"));
    FileUtil::OpenFolderAndSelectFile(Wide(root() + "/a b/file.txt"));
    FileUtil::OpenFile(Wide(root() + "/x;rm -rf y"));

    setenv("PATH", old_path.c_str(), 1);
    unsetenv("OPEN_LOG");
    EXPECT_EQ(readFile(record),
              root() + "/a b|\n-R|" + root() + "/a b/file.txt|\n" + root() + "/x;rm -rf y|\n");
}

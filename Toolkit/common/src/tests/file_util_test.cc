#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "BundlePath.h"
#include "FileUtil.h"
#include "StringConvert.h"
#include "testing/test_root.h"

namespace fs = std::filesystem;
using vorn::testing::readFile;
using vorn::testing::root;
using vorn::testing::writeFile;

namespace {

std::wstring Wide(const std::string& text) { return yb::StringConvert::FromUTF8Str(text); }

// A file of `size` bytes that starts with `marker` (sparse beyond it).
std::string MakeSizedFile(const std::string& relative, uint64_t size, const std::string& marker) {
    const std::string path = writeFile(relative, marker);
    EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
    return path;
}

}  // namespace

TEST(FileUtilTest, BackupMovesTheSourceOnlyOnceItReachedTheLimit) {
    const uint64_t kLimit = 10485760;
    struct Case {
        const char* name;
        bool source;
        uint64_t size;
        bool backed_up;
    };
    const Case cases[] = {
        {"one byte below", true, kLimit - 1, false},
        {"exactly the limit", true, kLimit, true},
        {"above", true, kLimit + 1, true},
        {"missing source", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root() + "/logs");
        const std::string src = root() + "/logs/VornClient";
        const std::string dst = src + ".bak";
        writeFile("logs/VornClient.bak", "old backup");
        if (c.source) MakeSizedFile("logs/VornClient", c.size, "new log");

        EXPECT_EQ(FileUtil::Backup(src, dst, kLimit), c.backed_up);
        if (c.backed_up) {
            EXPECT_FALSE(fs::exists(src));
            EXPECT_EQ(fs::file_size(dst), c.size);
            EXPECT_EQ(readFile(dst).substr(0, 7), "new log");
        } else {
            EXPECT_EQ(readFile(dst), "old backup");
            EXPECT_EQ(fs::exists(src), c.source);
        }
    }
}

TEST(FileUtilTest, BackupThatCannotMoveKeepsTheSource) {
    const std::string src = writeFile("VornMini", "the only copy of the log");
    const std::string dst = root() + "/missing/folder/VornMini.bak";
    EXPECT_FALSE(FileUtil::Backup(src, dst, 1));
    EXPECT_EQ(readFile(src), "the only copy of the log");
    EXPECT_FALSE(fs::exists(dst));
}

TEST(FileUtilTest, BackupAcrossFileSystemsCopiesThenRemoves) {
    // /dev/shm is a file system of its own on most machines; rename cannot cross it.
    char templ[] = "/dev/shm/vr-backup.XXXXXX";
    if (mkdtemp(templ) == nullptr) GTEST_SKIP() << "no /dev/shm";
    const std::string other = templ;
    struct stat a, b;
    if (stat(other.c_str(), &a) != 0 || stat(root().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        fs::remove_all(other);
        GTEST_SKIP() << "/dev/shm shares the test root's file system";
    }
    const std::string src = writeFile("VornClient", "0123456789");
    const std::string dst = other + "/VornClient.bak";
    EXPECT_TRUE(FileUtil::Backup(src, dst, 10));
    EXPECT_EQ(readFile(dst), "0123456789");
    EXPECT_FALSE(fs::exists(src));
    fs::remove_all(other);
}

TEST(FileUtilTest, CreateFolderRecursively) {
    const std::string slashed = root() + "/a/b/c";
    const std::string backslashed = yb::StringConvert::Replace(root() + "/x/y/z", "/", "\\");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(FileUtil::CreateFolderRecursively(Wide(slashed)));
    EXPECT_TRUE(FileUtil::CreateFolderRecursively(Wide(slashed)));  // exists: success, silent
    EXPECT_TRUE(FileUtil::CreateFolder(Wide(backslashed)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_directory(slashed));
    EXPECT_TRUE(fs::is_directory(root() + "/x/y/z"));
    EXPECT_EQ(fs::status(slashed).permissions() & fs::perms::others_write, fs::perms::none);

    const std::string blocker = writeFile("file", "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(FileUtil::CreateFolderRecursively(Wide(blocker + "/sub")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Create folder failed " + blocker + "/sub\n");
}

TEST(FileUtilTest, RemoveFolderAndFileSize) {
    writeFile("tree/one/file", "12345");
    const std::string link_target = writeFile("kept/target", "keep");
    fs::create_symlink(root() + "/kept", root() + "/tree/link");

    EXPECT_EQ(FileUtil::GetFileSize(root() + "/tree/one/file"), 5u);
    EXPECT_EQ(FileUtil::GetFileSize(yb::StringConvert::Replace(root() + "/tree/one/file", "/", "\\")), 5u);
    EXPECT_EQ(FileUtil::GetFileSize(root() + "/missing"), 0u);

    FileUtil::RemoveFolder(Wide(root() + "\\tree"));
    EXPECT_FALSE(fs::exists(root() + "/tree"));
    EXPECT_EQ(readFile(link_target), "keep");        // a link inside is removed, not followed
    FileUtil::RemoveFolder(Wide(root() + "/tree"));  // missing: ignored
}

TEST(FileUtilTest, BundlePaths) {
    EXPECT_EQ(BundlePathForExecutable("/Applications/VornRoute.app/Contents/MacOS/VornRoute"),
              "/Applications/VornRoute.app");
    EXPECT_EQ(BundlePathForExecutable("/opt/vorn/Wardsvcd"), "/opt/vorn");
    EXPECT_EQ(BundlePathForExecutable("/opt/MacOS/tool"), "/opt/MacOS");

    // The test executable is a plain one: its folder is the bundle.
    EXPECT_EQ(FileUtil::ProcessPath(), vorn::testing::executableDir() + "/Contents/");
    std::wstring wide;
    FileUtil::ProcessPath(wide);
    EXPECT_EQ(wide, Wide(vorn::testing::executableDir() + "/Contents/"));
}

TEST(FileUtilTest, UserFoldersFollowHome) {
    const std::string home = root() + "/Users/alice";
    const char* old = getenv("HOME");
    const std::string saved = old != nullptr ? old : "";
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(FileUtil::userLibraryPath(), home + "/Library");
    EXPECT_EQ(FileUtil::GetAppDataPath(), Wide(home + "/Library"));
    EXPECT_EQ(FileUtil::GetDocumentPath(), Wide(home + "/Documents"));
    EXPECT_TRUE(fs::is_directory(home + "/Library"));
    EXPECT_TRUE(fs::is_directory(home + "/Documents"));
    if (old != nullptr)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(FileUtilTest, FrameworkPathFromTheMappedFiles) {
    EXPECT_EQ(FileUtil::GetCEFFrameworkPath(), "");
    const std::string lib =
        writeFile("B.app/Contents/Frameworks/Chromium Embedded Framework.framework/Libraries/x",
                  std::string(4096, 'x'));
    const int fd = open(lib.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* map = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    EXPECT_EQ(FileUtil::GetCEFFrameworkPath(),
              root() + "/B.app/Contents/Frameworks/Chromium Embedded Framework.framework/");
    munmap(map, 4096);
    close(fd);
}

// The folder and file side of the plug-in log: folder creation, file names,
// the sink's files and rotation, trimming and clean-up.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/log/core.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <string>
#include <vector>

#include "BundleSinks.h"
#include "LogFiles.h"
#include "LogTestSupport.h"
#include "plugins/framework/log/PluginLog.h"
#include "plugins/framework/log/VornLog.h"
#include "testing/test_root.h"

using namespace pluginlog_test;

namespace {

const long long kMiB = 1024 * 1024;

class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override { umask(002); }
    void TearDown() override {
        if (getVornLog() != nullptr) UninitLog();
        bundle_sinks::detachAll();
    }
    std::string path(const std::string& relative) { return vorn::testing::root() + "/" + relative; }
    mode_t modeOf(const std::string& p) {
        struct stat status;
        return stat(p.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
    }
    VornLog log;
};

TEST_F(LogFilesTest, AvaliableDirMakesTheMissingFolders) {
    vorn::testing::makeDir("Users/x/Library");
    std::string folder = path("Users/x/Library/Logs/Fenwrel");
    EXPECT_TRUE(log.AvaliableDir(folder.c_str()));
    EXPECT_EQ(modeOf(path("Users/x/Library/Logs")), 0775u);
    EXPECT_EQ(modeOf(folder), 0775u);
    EXPECT_TRUE(log.AvaliableDir(folder.c_str()));  // exists already

    std::string trailing = path("a/b/");
    EXPECT_TRUE(log.AvaliableDir(trailing.c_str()));
    EXPECT_EQ(modeOf(path("a/b")), 0775u);
    EXPECT_EQ(log.lastError(), 0u);

    struct Case {
        const char* path;
        uint32_t error;
    } failures[] = {
        {"/vorn-plugin-log-missing", VORNLOG_ERR_DIR_PATH},
        {"vorn-missing", VORNLOG_ERR_DIR_PATH},
        {"vorn-plugin-log-missing/sub/dir", VORNLOG_ERR_MKDIR},
    };
    for (const Case& c : failures) {
        VornLog fresh;
        EXPECT_FALSE(fresh.AvaliableDir(c.path)) << c.path;
        EXPECT_EQ(fresh.lastError(), c.error) << c.path;
        EXPECT_NE(access(c.path, F_OK), 0);
    }
    // A file in the way of a folder.
    vorn::testing::writeFile("file", "x");
    std::string blocked = path("file/logs");
    EXPECT_FALSE(log.AvaliableDir(blocked.c_str()));
    EXPECT_EQ(log.lastError(), VORNLOG_ERR_MKDIR);
}

TEST_F(LogFilesTest, FileNamesForAFixedTime) {
    struct tm local = {};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 5;
    local.tm_hour = 9;
    local.tm_min = 3;
    local.tm_sec = 7;
    std::string folder = vorn::testing::makeDir("user.log/Logs");
    char name[VORNLOG_PATH_SIZE];
    ASSERT_TRUE(formatLogFileName(name, sizeof(name), folder.c_str(), "VornWhiteboardView", local, 42));
    EXPECT_EQ(std::string(name), folder + "/VornWhiteboardView_2024-01-05[09-03-07-042].log");
    // Only the file name's final ".log" takes the counter.
    EXPECT_EQ(fileNamePattern(name), folder + "/VornWhiteboardView_2024-01-05[09-03-07-042].%N.log");
    EXPECT_EQ(fileNamePattern("/x/name"), "/x/name.%N.log");

    // A name that does not fit is refused, and the buffer is left alone.
    std::string longModule(VORNLOG_PATH_SIZE - folder.size() - 30, 'm');
    char small[VORNLOG_PATH_SIZE] = "untouched";
    EXPECT_FALSE(formatLogFileName(small, sizeof(small), folder.c_str(), longModule.c_str(), local, 42));
    EXPECT_STREQ(small, "untouched");

    // The sink writes the first file with the counter 0, in the folder.
    ASSERT_TRUE(log.ConfigLogToFileSink(folder.c_str(), name));
    boost::log::sources::severity_logger<LOG_LEVEL> source;
    BOOST_LOG_SEV(source, LOG_INFO) << "first";
    bundle_sinks::detachAll();
    EXPECT_EQ(entries(folder), std::vector<std::string>{"VornWhiteboardView_2024-01-05[09-03-07-042].0.log"});
}

TEST_F(LogFilesTest, RotatesAt30MiB) {
    std::string folder = logFolder();
    ASSERT_EQ(InitLog(folder.c_str(), "Rotating", 0.8f, 524288000, LOG_INFO), 1);
    std::string text(kMiB, 'r');
    for (int i = 0; i < 32; ++i) ASSERT_EQ(TraceToFileInStream("m", "f.cc", 1, 2, text.c_str()), 1);
    std::string stored = storedPath();
    ASSERT_EQ(UninitLog(), 1);
    std::string base = stored.substr(folder.size() + 1, stored.size() - folder.size() - 5);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{base + ".0.log", base + ".1.log"}));
    struct stat first, second;
    ASSERT_EQ(stat((folder + "/" + base + ".0.log").c_str(), &first), 0);
    ASSERT_EQ(stat((folder + "/" + base + ".1.log").c_str(), &second), 0);
    EXPECT_LE(first.st_size, 30 * kMiB);
    EXPECT_GT(first.st_size, 29 * kMiB);
    EXPECT_GT(second.st_size, 0);
    EXPECT_EQ(
        readLines(folder + "/" + base + ".0.log").size() + readLines(folder + "/" + base + ".1.log").size(),
        32u);
}

// Three files of 100, 100 and 150 MiB (sparse) hold exactly 350 MiB. Beside
// them: a subfolder, and links to a large file and to a looping tree, which
// must be neither counted nor deleted nor followed.
class TrimmingTest : public LogFilesTest {
protected:
    void SetUp() override {
        LogFilesTest::SetUp();
        folder = vorn::testing::makeDir("logs");
        makeFile(folder + "/old.log", 100 * kMiB, 1000);
        makeFile(folder + "/middle.log", 100 * kMiB, 2000);
        makeFile(folder + "/new.log", 150 * kMiB, 3000);
        vorn::testing::makeDir("logs/sub");
        makeFile(folder + "/sub/inner.log", 500 * kMiB, 10);
        makeFile(path("big.bin"), 1000 * kMiB, 5);
        ASSERT_EQ(symlink(path("big.bin").c_str(), (folder + "/a-link-to-big").c_str()), 0);
        ASSERT_EQ(symlink("..", (folder + "/loop").c_str()), 0);
        names = entries(folder);
    }
    std::string folder;
    std::vector<std::string> names;
};

TEST_F(TrimmingTest, ExactlyTheCapacityDeletesNothing) {
    log.DeleteLogFilesByCapacity(&folder[0], 350 * kMiB);
    EXPECT_EQ(entries(folder), names);
}

TEST_F(TrimmingTest, OneByteOverDeletesTheOldestOnly) {
    makeFile(folder + "/new.log", 150 * kMiB + 1, 3000);
    log.DeleteLogFilesByCapacity(&folder[0], 350 * kMiB);
    EXPECT_EQ(entries(folder),
              (std::vector<std::string>{"a-link-to-big", "loop", "middle.log", "new.log", "sub"}));
    EXPECT_EQ(access(path("big.bin").c_str(), F_OK), 0);
    EXPECT_EQ(access((folder + "/sub/inner.log").c_str(), F_OK), 0);
}

TEST_F(TrimmingTest, FolderSizeCountsSubfoldersNotLinks) {
    EXPECT_EQ(GetFolderSize(folder.c_str()), 850 * kMiB);
    EXPECT_EQ(GetFolderSize(path("missing").c_str()), 0);
}

TEST_F(TrimmingTest, CleanUpFolderBringsTheFolderDown) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(log.CleanUpFolder(folder.c_str(), 850 * kMiB, 0.8));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(entries(folder), names);

    // 850 MiB over a capacity of 500 MiB: down to a fifth of it, so about
    // 750 MiB are needed, taken from the oldest top-level files: all three go.
    long need = 850 * kMiB - static_cast<long>((1.0 - 0.8) * (500 * kMiB));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(log.CleanUpFolder(folder.c_str(), 500 * kMiB, 0.8));
    std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "LOG_DEBUG: Current folder file size: " + std::to_string(850 * kMiB) +
                           ", need delete size: " + std::to_string(need) +
                           ", deleted: " + std::to_string(350 * kMiB) + "..\n");
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"a-link-to-big", "loop", "sub"}));
    EXPECT_FALSE(log.CleanUpFolder(nullptr, 1, 0.8));
}

TEST_F(TrimmingTest, ClearRealStopsOnceEnoughIsDeleted) {
    EXPECT_EQ(log.ClearReal(folder.c_str(), 0), 0);
    EXPECT_EQ(log.ClearReal(folder.c_str(), 100 * kMiB), 100 * kMiB);
    EXPECT_EQ(log.ClearReal(folder.c_str(), 100 * kMiB + 1), 250 * kMiB);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"a-link-to-big", "loop", "sub"}));
}

// An entry whose path does not fit 260 bytes is left alone: not counted,
// not removed.
TEST_F(LogFilesTest, TrimmingLeavesEntriesWithTooLongPaths) {
    std::string folder = vorn::testing::makeDir("logs");
    std::string longName(VORNLOG_PATH_SIZE - folder.size(), 'n');
    makeFile(folder + "/" + longName, 400 * kMiB, 1000);
    makeFile(folder + "/short.log", 100 * kMiB, 2000);
    log.DeleteLogFilesByCapacity(&folder[0], 350 * kMiB);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{longName, "short.log"}));
    EXPECT_EQ(log.ClearReal(folder.c_str(), 1), 100 * kMiB);
    EXPECT_EQ(entries(folder), std::vector<std::string>{longName});
}

TEST_F(LogFilesTest, DeleteLogFilesByCountKeepsTheNewest) {
    std::string folder = vorn::testing::makeDir("logs");
    for (int i = 1; i <= 5; ++i)
        makeFile(folder + "/KvexVornSDK_" + std::to_string(i) + ".log", 10, 1000 * i);
    makeFile(folder + "/other_0.log", 10, 1);
    ASSERT_EQ(symlink((folder + "/KvexVornSDK_5.log").c_str(), (folder + "/KvexVornSDK_link").c_str()), 0);
    log.DeleteLogFilesByCount(&folder[0], 3);
    EXPECT_EQ(entries(folder),
              (std::vector<std::string>{"KvexVornSDK_3.log", "KvexVornSDK_4.log", "KvexVornSDK_5.log",
                                        "KvexVornSDK_link", "other_0.log"}));
}

TEST_F(LogFilesTest, InitTrimsTheFolderOnStart) {
    std::string folder = logFolder();
    ASSERT_TRUE(VornLog().AvaliableDir(folder.c_str()));
    makeFile(folder + "/vorn_20240101.xlog", 200 * kMiB, 1000);
    makeFile(folder + "/VornMini_20240102.xlog", 200 * kMiB, 2000);
    ASSERT_EQ(InitLog(folder.c_str(), "VornTestView", 0.8f, 524288000, LOG_INFO), 1);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"VornMini_20240102.xlog"});
}

TEST_F(LogFilesTest, FileNameFromPath) {
    char out[VORNLOG_PATH_SIZE];
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"a/b/c.log", "c.log"}, {"C:\\x\\y.cpp", "y.cpp"}, {"plain", "plain"}, {"dir/", ""}};
    for (const Case& c : cases) {
        ASSERT_TRUE(log.GetFileNameFromPath(c.path, out));
        EXPECT_STREQ(out, c.name);
    }
    std::string tooLong = "/" + std::string(VORNLOG_PATH_SIZE, 'n');
    EXPECT_FALSE(log.GetFileNameFromPath(tooLong.c_str(), out));
    EXPECT_TRUE(log.IsDirExist(vorn::testing::root().c_str()));
    EXPECT_FALSE(log.IsDirExist(path("missing").c_str()));
}

}  // namespace

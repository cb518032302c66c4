// What a tool makes does not outlive it, even when it is stopped by a signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/child_process.h"
#include "testing/test_root.h"

namespace {

namespace fs = std::filesystem;

TEST(ToolCleanup, MeetingPageStoppedBySignalLeavesNoTemporaryFolder) {
    const std::string temporary = vorn::testing::makeDir("tmp");
    // A page that reports once and never finishes.
    const std::string page = vorn::testing::writeFile(
        "pages/wait.htm", "<html><script>vornMeetingReport('waiting');</script></html>");
    for (int sig : {SIGINT, SIGTERM}) {
        vorn::testing::ChildProcess tool;
        ASSERT_TRUE(tool.start({VORN_MEETING_PAGE_PATH, "--timeout", "60000", page}, {"TMPDIR=" + temporary},
                               vorn::testing::ChildProcess::kOutput | vorn::testing::ChildProcess::kErrors));
        ASSERT_TRUE(tool.waitForOutput("page: waiting", 1, std::chrono::seconds(60)));
        EXPECT_FALSE(fs::is_empty(temporary)) << "the profile is made in TMPDIR";
        tool.signal(sig);
        const int status = tool.waitExit(std::chrono::seconds(30));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        for (const auto& entry : fs::directory_iterator(temporary))
            ADD_FAILURE() << "left behind: " << entry.path();
    }
}

TEST(ToolCleanup, UpdateServiceStoppedBySignalLeavesNoWorkFolder) {
    const std::string temporary = vorn::testing::makeDir("tmp");
    const std::string release = vorn::testing::makeDir("release");
    vorn::testing::writeFile("release/Config.xml", "<files/>");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        vorn::testing::ChildProcess tool;
        ASSERT_TRUE(tool.start({VORN_UPDATE_SERVICE_PATH, "--release", release}, {"TMPDIR=" + temporary},
                               vorn::testing::ChildProcess::kOutput));
        ASSERT_TRUE(tool.waitForOutput("listening 127.0.0.1:", 1, std::chrono::seconds(30)));
        EXPECT_FALSE(fs::is_empty(temporary)) << "the work folder is made in TMPDIR";
        tool.signal(sig);
        const int status = tool.waitExit(std::chrono::seconds(30));
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << ", status " << status;
        for (const auto& entry : fs::directory_iterator(temporary))
            ADD_FAILURE() << "signal " << sig << " left behind: " << entry.path();
    }
}

}  // namespace

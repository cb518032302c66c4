// VornMini Helper as the engine starts it, and as nobody should: its console
// lines and its exit code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "testing/test_root.h"

extern char** environ;

namespace {

struct HelperRun {
    int status = -1;                 // wait status; -1 when it did not end in time
    std::vector<std::string> lines;  // standard error
};

HelperRun RunHelper(const std::vector<std::string>& argv) {
    HelperRun run;
    const std::string errors = vorn::testing::root() + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, MINI_HELPER_PATH, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.status = status;
    std::istringstream in(vorn::testing::readFile(errors));
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

// The console lines as the helper writes them without a system log.
std::vector<std::string> Console(const std::vector<std::string>& texts) {
    std::vector<std::string> expected;
    for (const std::string& text : texts) expected.push_back("VornMini Helper[PID]: " + text);
    return expected;
}

// The helper's own lines, with the process id replaced by "PID".
std::vector<std::string> HelperLines(const HelperRun& run) {
    std::vector<std::string> lines;
    const std::string prefix = "VornMini Helper[";
    for (const std::string& line : run.lines) {
        if (line.rfind(prefix, 0) != 0) continue;
        const size_t close = line.find("]: ");
        if (close == std::string::npos) continue;
        lines.push_back(prefix + "PID" + line.substr(close));
    }
    return lines;
}

bool SystemLogPresent() { return access(_PATH_LOG, F_OK) == 0; }

TEST(VornMiniHelper, AProcessTheEngineTakesLogsItsArgumentsAndNoLeave) {
    // A renderer whose browser process is not there: the engine's result is 0.
    const std::vector<std::string> argv = {MINI_HELPER_PATH, "--type=renderer", "--lang=de",
                                           "fourth argument"};
    const HelperRun run = RunHelper(argv);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    if (SystemLogPresent()) GTEST_SKIP() << "the lines went to the system log";
    EXPECT_EQ(HelperLines(run), Console({"VornMini Helper Enter", MINI_HELPER_PATH, "--type=renderer",
                                         "--lang=de", "fourth argument"}));
}

TEST(VornMiniHelper, WithoutAProcessTypeLibBrindleRunsItAndItEndsWithZero) {
    const HelperRun run = RunHelper({MINI_HELPER_PATH, "--lang=de"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    if (SystemLogPresent()) GTEST_SKIP() << "the lines went to the system log";
    EXPECT_EQ(HelperLines(run),
              Console({"VornMini Helper Enter", MINI_HELPER_PATH, "--lang=de", "VornMini Helper Leave"}));
}

}  // namespace

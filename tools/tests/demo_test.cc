// The demo as a newcomer meets it when something breaks: a program it started
// dies, and the demo ends within seconds naming it, with the logs kept.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>

#include "testing/child_process.h"
#include "testing/test_root.h"

namespace {

namespace fs = std::filesystem;
using vorn::testing::ChildProcess;
using vorn::testing::root;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The pid of the process whose executable is `path`, or -1.
pid_t processRunning(const std::string& path) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char target[PATH_MAX];
        const ssize_t n = readlink((entry.path() / "exe").c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) return std::stoi(name);
    }
    return -1;
}

TEST(Demo, EndsAtOnceNamingTheDaemonThatDied) {
    const std::string out = root() + "/out";
    ChildProcess demo;
    // The update service holds the archive (the download gives up only after a minute without
    // bytes), so the update waits while the daemon is killed.
    ASSERT_TRUE(
        demo.start({"/bin/bash", VORN_SOURCE_DIR "/scripts/demo"},
                   {"VORN_DEMO_SKIP_DEPS=1", "VORN_DEMO_SKIP_BUILD=1", "VORN_DEMO_BUILD=" VORN_BUILD_DIR,
                    "VORN_DEMO_OUT=" + out, "VORN_DEMO_SERVICE_ARGS=--stall-archive"},
                   ChildProcess::kOutput | ChildProcess::kErrors));
    std::string installing;
    size_t cursor = 0;
    ASSERT_TRUE(demo.nextLine(
        &cursor,
        [](const std::string& line) { return contains(line, "installing into the temporary root "); },
        &installing, std::chrono::seconds(120)));
    const std::string demoRoot = installing.substr(installing.rfind(' ') + 1);
    ASSERT_TRUE(demo.waitForOutput("(status 2)", 1, std::chrono::seconds(120)));

    const pid_t daemon = processRunning(demoRoot + "/Library/Application Support/Fenwrel/VornApp/Wardsvcd");
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(kill(daemon, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    const int status = demo.waitExit(std::chrono::seconds(60));
    const auto took = std::chrono::steady_clock::now() - killed;

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Seconds, not the minutes of the step's own bound.
    EXPECT_LT(took, std::chrono::seconds(20));
    bool named = false;
    for (const std::string& line : demo.errors())
        named |=
            contains(line, "Wardsvcd (pid " + std::to_string(daemon) + ") ended before the update finished");
    EXPECT_TRUE(named);
    EXPECT_TRUE(fs::exists(out + "/agent.log"));
    bool decoded = false;
    for (const auto& entry : fs::directory_iterator(out))
        decoded |= entry.path().filename().string().rfind("svcd_", 0) == 0;
    EXPECT_TRUE(decoded) << "the daemon's decoded log is kept in " << out;
    EXPECT_FALSE(fs::exists(demoRoot)) << "the demo's root is removed without --keep";
}

}  // namespace

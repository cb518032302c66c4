// The URL opener with a stand-in "xdg-open" first on PATH that records what it
// was given and its own process id.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "LaunchServices/LSOpen.h"
#include "testing/test_root.h"

namespace {

constexpr auto kBound = std::chrono::seconds(20);

bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Neither a file a child writes nor its reaping has an event to wait on.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class LSOpen : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bin = vorn::testing::makeDir("bin");
        m_out = vorn::testing::root() + "/opened";
        // The arguments, one NUL after each, and then the process id: written
        // last, so that the file is whole once the id is there.
        vorn::testing::writeFile("bin/xdg-open",
                                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + m_out +
                                     ".args'\necho $$ > '" + m_out + ".pid'\n");
        chmod((bin + "/xdg-open").c_str(), 0755);
        m_path = std::getenv("PATH");
        setenv("PATH", (bin + ":" + m_path).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", m_path.c_str(), 1); }

    std::string m_out, m_path;
};

TEST_F(LSOpen, TheURLIsTheOpenersOneArgumentAndTheOpenerIsReaped) {
    const std::string url = "https://help.example.invalid/a b;$(touch x)\n'\"`*";
    ASSERT_TRUE(LSOpenURL(url));
    std::string pid;
    ASSERT_TRUE(waitFor([&] {
        pid = vorn::testing::readFile(m_out + ".pid");
        return !pid.empty();
    }));
    EXPECT_EQ(vorn::testing::readFile(m_out + ".args"), url + std::string(1, '\0'));
    // An opener that has ended but is not reaped stays in /proc as a zombie.
    pid.pop_back();
    EXPECT_TRUE(waitFor([&] { return access(("/proc/" + pid).c_str(), F_OK) != 0; }))
        << "the opener " << pid << " was not reaped";
}

TEST_F(LSOpen, FalseWhenNoOpenerIsOnThePath) {
    setenv("PATH", (vorn::testing::root() + "/nowhere").c_str(), 1);
    EXPECT_FALSE(LSOpenURL("https://help.example.invalid/"));
}

}  // namespace

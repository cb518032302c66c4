// The control socket of a program of the Cocoa layer, run as a process: one
// instance owns it, clients are served side by side, and SIGTERM ends the
// program whatever its clients do.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "AppKit/AppControl.h"
#include "testing/child_process.h"
#include "testing/socket_peers.h"
#include "testing/test_root.h"

using vorn::testing::ChildProcess;

namespace {

class ControlProcess : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::testing::usePrivateChannelFolder();
        m_path = AppControlSocketPath("appkit_control_instance");
    }

    bool start(ChildProcess& instance) {
        return instance.start({APPKIT_CONTROL_INSTANCE}, {}, ChildProcess::kOutput | ChildProcess::kErrors) &&
               instance.waitForLine("READY");
    }
    // One command on a connection of its own; its answer line, or what went wrong.
    std::string control(const std::string& command) {
        // An unserved socket fails the test within the bound, never hangs it.
        const std::string answer = vorn::testing::unixRequestLine(m_path, command);
        return answer.empty() ? "no answer" : answer;
    }
    // Waits until the socket answers; the instance opens it as it starts.
    bool answers() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (control("reopen") == "OK") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static bool endedWell(ChildProcess& instance) {
        const int status = instance.waitExit(std::chrono::seconds(20));
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string m_path;
};

TEST_F(ControlProcess, ASecondInstanceLeavesTheFirstOnesSocketAlone) {
    ChildProcess first;
    ASSERT_TRUE(start(first));
    ASSERT_TRUE(answers());
    struct stat before;
    ASSERT_EQ(stat(m_path.c_str(), &before), 0);

    ChildProcess second;
    ASSERT_TRUE(start(second));
    EXPECT_TRUE(second.waitForError("control: " + m_path + " belongs to another running instance"));
    second.signal(SIGTERM);  // it still quits on the signal, and takes nothing with it
    EXPECT_TRUE(endedWell(second));

    struct stat after;
    ASSERT_EQ(stat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(control("reopen"), "OK");
    first.signal(SIGTERM);
    EXPECT_TRUE(endedWell(first));
    EXPECT_NE(stat(m_path.c_str(), &after), 0);  // the owner removes it as it ends

    // A socket left by an instance that was killed is replaced by the next one.
    ChildProcess killed;
    ASSERT_TRUE(start(killed));
    ASSERT_TRUE(answers());
    killed.signal(SIGKILL);
    killed.waitExit();
    ChildProcess next;
    ASSERT_TRUE(start(next));
    EXPECT_TRUE(answers());
    next.signal(SIGTERM);
    EXPECT_TRUE(endedWell(next));
    EXPECT_TRUE(next.errors().empty()) << next.errors().front();
}

TEST_F(ControlProcess, AnIdleClientHoldsUpNeitherAnotherClientNorSigterm) {
    ChildProcess instance;
    ASSERT_TRUE(start(instance));
    ASSERT_TRUE(answers());
    const int idle = vorn::testing::unixConnect(m_path);
    ASSERT_GE(idle, 0);
    ASSERT_EQ(write(idle, "reo", 3), 3);  // a command line that never ends
    EXPECT_EQ(control("reopen"), "OK");
    instance.signal(SIGTERM);
    EXPECT_TRUE(endedWell(instance));
    close(idle);
}

}  // namespace

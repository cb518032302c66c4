// Closing a channel whose peer does not answer: the delete does not wait for
// it, and what Send took still reaches the peer once it runs again, also when
// the deleting process exits right after.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessel/Tessel.h"
#include "tessel/tests/tessel_test_support.h"
#include "testing/test_root.h"

using namespace tessel_test;

namespace {

// Stops `pid` and waits until the system shows it stopped.
bool stop(pid_t pid) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t name = text.rfind(')');
        if (name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // no event tells a process stopped
    }
    return false;
}

std::string text(size_t size, int index) {
    std::string bytes = "m" + std::to_string(index) + "-";
    while (bytes.size() < size) bytes.push_back(static_cast<char>('a' + (bytes.size() + index) % 26));
    return bytes;
}

class TesselClose : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(setenv("TESSEL_RUNTIME_DIR", channelFolder().c_str(), 1), 0); }
};

TEST_F(TesselClose, DeletingWhileThePeerIsStoppedReturnsAtOnceAndTheRestStillArrives) {
    StderrCapture log;
    PeerTool tool("Video", "stopped");
    Recorder recorder;
    auto channel = std::make_unique<Tessel>("Video", "stopped", &recorder);
    ASSERT_TRUE(recorder.waitForConnects(1));
    ASSERT_FALSE(tool.waitForLine("CONNECTED").empty());
    ASSERT_TRUE(stop(tool.pid()));

    // 2 MiB for the stopped peer: more than its socket holds, so the rest
    // waits in the channel's queue when it is deleted.
    constexpr int kMessages = 64;
    constexpr size_t kSize = 32 * 1024;
    for (int i = 0; i < kMessages; ++i) {
        const std::string bytes = text(kSize, i);
        ASSERT_TRUE(channel->Send(bytes.data(), static_cast<int>(kSize), static_cast<unsigned>(i)));
    }
    EXPECT_FALSE(channel->waitForSendQueueEmpty(0));
    channel.reset();
    // The delete has returned before the close could end or give up: the
    // peer is still stopped.
    const std::string atReturn = log.text();
    ASSERT_EQ(::kill(tool.pid(), SIGCONT), 0);

    const std::vector<std::string> lines = tool.linesUntil("RECV", kMessages);
    std::vector<std::string> received;
    for (const std::string& line : lines)
        if (line.compare(0, 4, "RECV") == 0) received.push_back(line);
    ASSERT_EQ(received.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i)
        ASSERT_TRUE(received[i] == vorn::testing::receivedLine(text(kSize, i), static_cast<unsigned>(i)))
            << i;
    EXPECT_EQ(tool.waitForLine("DISCONNECTED"), "DISCONNECTED");
    EXPECT_NE(atReturn.find("does not answer the close"), std::string::npos) << atReturn;
    EXPECT_EQ(atReturn.find("closed with messages"), std::string::npos) << atReturn;
    EXPECT_EQ(log.text().find("closed with messages"), std::string::npos) << "the close lost messages";
    EXPECT_EQ(recorder.disconnects, 0) << "a callback after the delete";
}

// The same for a process that exits right after its delete (the peer tool's
// QUIT): its exit waits for the close, so the stopped peer still gets the
// message once it runs again.
TEST_F(TesselClose, AProcessThatExitsAfterItsDeleteStillDeliversToAPeerThatRunsAgain) {
    StderrCapture log;  // the tools' standard error too
    const std::string big = text(1 << 20, 7);
    const std::string path = vorn::testing::writeFile("big.txt", big);
    PeerTool receiver("Desktop", "exit");
    PeerTool sender("Desktop", "exit");
    ASSERT_FALSE(receiver.waitForLine("CONNECTED").empty());
    ASSERT_FALSE(sender.waitForLine("CONNECTED").empty());
    ASSERT_TRUE(stop(receiver.pid()));

    sender.command("SENDFILE 1 " + path);
    sender.command("QUIT");
    ASSERT_TRUE(log.waitFor("does not answer the close"));
    ASSERT_EQ(::kill(receiver.pid(), SIGCONT), 0);
    const std::string line = receiver.waitForLine("RECV");
    EXPECT_TRUE(line == vorn::testing::receivedLine(big, 1)) << line.substr(0, 60);
    EXPECT_EQ(sender.quit(), 0);
    EXPECT_EQ(log.text().find("closed with messages"), std::string::npos);
}

}  // namespace

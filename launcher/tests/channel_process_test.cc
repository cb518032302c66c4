// The manager on a real channel, with the channel peer tool as the agent.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "launcher/TesselChannel.h"
#include "launcher/YbManager.h"
#include "support/recorders.h"
#include "testing/child_process.h"
#include "testing/tessel_peer.h"
#include "testing/test_root.h"

using namespace launchertest;
using vorn::testing::ChildProcess;
using vorn::testing::receivedLine;

namespace {

const std::string kAppPath = "/Apps/VornRoute.app";

class ChannelProcess : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string folder = vorn::testing::makeDir("tessel");
        chmod(folder.c_str(), 0700);
        setenv("TESSEL_RUNTIME_DIR", folder.c_str(), 1);
        brindle.appPath = std::wstring(kAppPath.begin(), kAppPath.end());
        brindle.dispatch = [this](const std::string& text, bool toDaemon, bool wait) {
            manager.SendIpcMessage(text, toDaemon, wait);
        };
        manager.SetChannelMinAge(std::chrono::milliseconds(100));
        manager.Initialize();
    }
    void TearDown() override { manager.UnInitialize(); }

    bool startAgent(ChildProcess& agent) {
        return agent.start({VORN_TESSEL_PEER_PATH, "daemon-and-premeeting", "01"}) &&
               agent.waitForLine([](const std::string& l) { return l.rfind("CONNECTED pid=", 0) == 0; });
    }
    bool called(const std::string& function, const std::string& argument) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(brindle.lock);
                for (const Call& call : brindle.calls)
                    if (call.function == function && call.argument == argument) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    RecordingBrindle brindle;
    FakeNotifier::Shared notifier;
    ybclient::YbManager manager{&brindle, ybclient::TesselChannels(), fakeNotifiers(notifier)};
};

TEST_F(ChannelProcess, QueuedTextsThenTheApplicationPathAtEveryConnectAndTheCloseAtTheEnd) {
    EXPECT_TRUE(manager.SendIpcMessage("first", true, false));
    EXPECT_TRUE(manager.SendIpcMessage("second", false, false));
    EXPECT_FALSE(manager.SendIpcMessage("waited", true, true));  // nothing queued

    ChildProcess agent;
    ASSERT_TRUE(startAgent(agent));
    const std::string path = receivedLine("premeeting-to-daemon$app.front.path$" + kAppPath);
    ASSERT_TRUE(agent.waitForLine(path));
    std::vector<std::string> got;
    for (const std::string& line : agent.lines())
        if (line.rfind("RECV", 0) == 0) got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{receivedLine("premeeting-to-daemon$first"),
                                             receivedLine("premeeting-to-meeting$second"), path}));

    // A frame from the agent reaches the pages' function.
    agent.writeLine("SEND 0 daemon-to-premeeting$SessionRouter.checkUpdate${\"status\": 1,\"curPercent\":0}");
    EXPECT_TRUE(called("SessionRouter.checkUpdate", "{\"status\": 1,\"curPercent\":0}"));
    agent.writeLine("SEND 0 session.kill");
    EXPECT_TRUE(called("session.kill", ""));

    // A page text with wait is drained before the call returns.
    EXPECT_TRUE(manager.SendIpcMessage("now", true, true));
    EXPECT_TRUE(agent.waitForLine(receivedLine("premeeting-to-daemon$now")));

    // The agent restarts: the path again at the next connect.
    agent.writeLine("QUIT");
    ASSERT_NE(agent.waitExit(), -1);
    ChildProcess again;
    ASSERT_TRUE(startAgent(again));
    ASSERT_TRUE(again.waitForLine(path));

    // The close frame reaches the agent although the channel closes right after it.
    manager.UnInitialize();
    EXPECT_TRUE(again.waitForLine(receivedLine("premeeting-to-daemon$front.app.close")));
    EXPECT_TRUE(again.waitForLine("DISCONNECTED"));
}

// Pages send from several threads while the agent comes and goes (it closes
// its end normally each time): no deadlock, and every text arrives exactly
// once. A text the channel took before the agent's close is delivered by the
// closing agent; one it refused is queued by the manager and goes out at the
// next connect.
TEST_F(ChannelProcess, StressSendsWhileTheAgentComesAndGoes) {
    constexpr int kThreads = 4, kRounds = 8;
    std::atomic<bool> stop{false};
    std::vector<int> sent(kThreads, 0);
    std::vector<std::thread> pages;
    for (int t = 0; t < kThreads; ++t)
        pages.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                manager.SendIpcMessage("t" + std::to_string(t) + "-" + std::to_string(i), true, false);
                sent[t] = i + 1;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    std::vector<std::unique_ptr<ChildProcess>> agents;
    for (int round = 0; round < kRounds; ++round) {
        agents.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(startAgent(*agents.back()));
        agents.back()->waitForLine(receivedLine("premeeting-to-daemon$app.front.path$" + kAppPath));
        // Let texts flow on this connection for a while.
        agents.back()->waitForLine([](const std::string& l) { return l.find("-150") != std::string::npos; },
                                   std::chrono::seconds(1));
        if (round + 1 < kRounds) {
            agents.back()->writeLine("QUIT");
            ASSERT_NE(agents.back()->waitExit(), -1);
        }
    }
    stop = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (auto& page : pages) page.join();
    EXPECT_LT(std::chrono::steady_clock::now(), end) << "the senders were held up";
    int total = 0;
    for (int n : sent) total += n;

    // Everything still queued goes out to the last agent.
    std::map<std::string, int> seen;
    auto count = [&] {
        seen.clear();
        for (auto& agent : agents)
            for (const std::string& line : agent->lines()) {
                const size_t at = line.find("premeeting-to-daemon$t");
                if (line.rfind("RECV", 0) == 0 && at != std::string::npos) ++seen[line.substr(at)];
            }
        return seen.size();
    };
    // Every text arrives, on the last connection at the latest.
    auto isText = [](const std::string& line) {
        return line.rfind("RECV", 0) == 0 && line.find("premeeting-to-daemon$t") != std::string::npos;
    };
    int arrived = 0;
    for (size_t a = 0; a + 1 < agents.size(); ++a)
        for (const std::string& line : agents[a]->lines()) arrived += isText(line) ? 1 : 0;
    EXPECT_TRUE(agents.back()->waitForLine([&](const std::string& line) {
        arrived += isText(line) ? 1 : 0;
        return arrived >= total;
    }));
    count();
    // Each page thread's texts arrive in the order it sent them: queued texts
    // oldest first, and none sent after them overtakes them.
    std::vector<int> next(kThreads, 0);
    int outOfOrder = 0;
    for (auto& agent : agents)
        for (const std::string& line : agent->lines()) {
            const size_t at = line.find("premeeting-to-daemon$t");
            if (line.rfind("RECV", 0) != 0 || at == std::string::npos) continue;
            const std::string text = line.substr(at + 22);
            const size_t dash = text.find('-');
            const int t = std::stoi(text.substr(0, dash));
            const int i = std::stoi(text.substr(dash + 1));
            if (i != next[t]) ++outOfOrder;
            next[t] = std::max(next[t], i + 1);
        }
    EXPECT_EQ(outOfOrder, 0);
    int duplicates = 0;
    for (const auto& entry : seen) duplicates += entry.second - 1;
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(static_cast<int>(seen.size()), total) << "texts lost";
    std::printf(
        "%d texts from %d threads over %d agent connections, %zu arrived, %d twice, %d out of order\n", total,
        kThreads, kRounds, seen.size(), duplicates, outOfOrder);
    EXPECT_EQ(manager.UnsentCount(), 0u);
}

}  // namespace

#include <SystemConfiguration/SCNetworkReachabilityFeed.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "launcher/NetworkMonitor.h"
#include "launcher/SCReachabilityNotifier.h"
#include "launcher/YbManager.h"
#include "support/recorders.h"

using namespace launchertest;
using ybclient::ConnectionState;
using ybclient::getConnectionState;

namespace {

TEST(NetworkMonitorFlags, ReduceToAState) {
    const std::pair<unsigned, int> cases[] = {
        {0x0, 2},           {0x1, 2},        {0x4, 2},        {0x20000, 2},
        {0x2, 0},           {0x3, 1},        {0x2 | 0x4, 0},  {0x2 | 0x8 | 0x10, 0},
        {0x3 | 0x20000, 1}, {0xfffffffd, 2}, {0xffffffff, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(static_cast<int>(getConnectionState(c.first)), c.second) << c.first;
}

class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        manager.SetProbeHost("127.0.0.1");
        manager.Initialize();
        ASSERT_NE(notifier.live, nullptr);
    }
    void TearDown() override { manager.UnInitialize(); }
    void report(unsigned flags) {
        notifier.live->feed(flags);
        notifier.live->drain();
    }
    static std::wstring script(int state) {
        return L"var e = new CustomEvent(\"NetworkChanged\",{detail:{connectState: " +
               std::to_wstring(state) + L"},});document.dispatchEvent(e);";
    }

    LogCapture log;
    RecordingBrindle brindle;
    ChannelScript channels;
    FakeNotifier::Shared notifier;
    ybclient::YbManager manager{&brindle, recordingChannels(channels), fakeNotifiers(notifier)};
};

TEST_F(Monitor, WatchesTheProbeHostOfTheSettings) {
    EXPECT_EQ(notifier.host, "127.0.0.1");
    EXPECT_TRUE(notifier.started);
}

TEST_F(Monitor, FirstReportAlwaysReachesThePagesThenOnlyChanges) {
    report(0x0);  // unreachable at once: still an event
    EXPECT_EQ(brindle.scripts, std::vector<std::wstring>{script(2)});
    EXPECT_TRUE(log.has("Cef", "NetworkMonitor, CheckConnectionState, preState:-1, curState:2"));
    EXPECT_TRUE(log.has("VornRoute", "dispatch OnNetWorkChanged event to JS, state: 2"));

    report(0x4);  // the same state: a log line, no event
    EXPECT_EQ(brindle.scripts.size(), 1u);
    EXPECT_EQ(log.count("Cef", "NetworkMonitor, CheckConnectionState, preState:2, curState:2"), 1);

    report(0x2);
    report(0x2 | 0x20000);
    EXPECT_EQ(brindle.scripts, (std::vector<std::wstring>{script(2), script(0)}));
    EXPECT_EQ(log.count("Cef", "NetworkMonitor, ckeck proxy again."), 2);

    report(0x3);
    report(0x0);
    EXPECT_EQ(brindle.scripts, (std::vector<std::wstring>{script(2), script(0), script(1), script(2)}));
    EXPECT_EQ(manager.Monitor().state(), ConnectionState::Unreachable);
}

// A page that loads runs the event of the state as it is then: nothing
// before the first report, and no log line of a change.
TEST_F(Monitor, APageThatLoadsHearsTheCurrentState) {
    EXPECT_EQ(brindle.pageLoadScript(), L"");
    report(0x2);
    EXPECT_EQ(brindle.pageLoadScript(), script(0));
    report(0x3);
    EXPECT_EQ(brindle.pageLoadScript(), script(1));
    EXPECT_EQ(brindle.pageLoadScript(), script(1));
    EXPECT_EQ(log.count("VornRoute", "dispatch OnNetWorkChanged event to JS, state: 1"), 1);
    manager.UnInitialize();
    EXPECT_EQ(brindle.pageLoadScript(), L"");
}

TEST_F(Monitor, UnInitializeStopsTheNotifierAndWaitsForItsQueue) {
    report(0x2);
    manager.UnInitialize();
    EXPECT_FALSE(notifier.released);
    const size_t before = brindle.scripts.size();
    notifier.live->feed(0x0);  // after the stop: never delivered
    notifier.live->drain();
    EXPECT_EQ(brindle.scripts.size(), before);
}

TEST(NetworkMonitorLife, NotifierIsStoppedBeforeItIsReleased) {
    FakeNotifier::Shared notifier;
    {
        ybclient::NetworkMonitor monitor;
        monitor.setNotifierFactory(fakeNotifiers(notifier));
        monitor.WatchForNetworkChange();
        notifier.live->feed(0x2);
        notifier.live->drain();
        EXPECT_EQ(monitor.state(), ConnectionState::Direct);
    }
    EXPECT_TRUE(notifier.stoppedBeforeRelease);
    EXPECT_TRUE(notifier.released);
}

}  // namespace

namespace {

// The real notifier over the reachability layer, with flags the test feeds.
TEST(NetworkMonitorReachability, FedChangesReachThePagesOncePerChange) {
    SCNetworkReachabilityFeedFlags(kSCNetworkReachabilityFlagsReachable |
                                   kSCNetworkReachabilityFlagsIsDirect);
    RecordingBrindle brindle;
    ChannelScript channels;
    ybclient::YbManager manager(&brindle, recordingChannels(channels), ybclient::SCReachabilityNotifiers());
    manager.SetProbeHost("127.0.0.1");
    manager.Initialize();
    auto scripts = [&] {
        std::lock_guard<std::mutex> lock(brindle.lock);
        return brindle.scripts.size();
    };
    auto waitFor = [&](size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (scripts() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return scripts() >= n;
    };
    ASSERT_TRUE(waitFor(1));  // the state at start
    SCNetworkReachabilityFeedFlags(0);
    ASSERT_TRUE(waitFor(2));
    SCNetworkReachabilityFeedFlags(kSCNetworkReachabilityFlagsReachable |
                                   kSCNetworkReachabilityFlagsTransientConnection);
    ASSERT_TRUE(waitFor(3));
    manager.UnInitialize();  // stops the notifier and waits for its queue
    SCNetworkReachabilityFeedFlags(0);
    SCNetworkReachabilityStopFeed();
    std::lock_guard<std::mutex> lock(brindle.lock);
    ASSERT_EQ(brindle.scripts.size(), 3u);
    EXPECT_NE(brindle.scripts[0].find(L"connectState: 0}"), std::wstring::npos);
    EXPECT_NE(brindle.scripts[1].find(L"connectState: 2}"), std::wstring::npos);
    EXPECT_NE(brindle.scripts[2].find(L"connectState: 1}"), std::wstring::npos);
}

}  // namespace

namespace {

// The smallest descriptor limit that leaves exactly `free` descriptors to open.
rlim_t limitLeaving(int free) {
    for (int fd = 0;; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && free-- == 0) return static_cast<rlim_t>(fd);
}

// The state at start comes from one query of the kernel. When the kernel
// cannot be asked (here: no descriptor left for the query once the watch has
// taken its two), that is no report at all, not "unreachable".
TEST(NetworkMonitorReachability, AFirstQueryThatFailsReportsNothing) {
    unsetenv("VORN_REACHABILITY_FEED");
    SCNetworkReachabilityStopFeed();
    for (const bool descriptorsLeft : {true, false}) {
        SCOPED_TRACE(descriptorsLeft);
        std::vector<unsigned> reports;
        std::unique_ptr<ybclient::IReachabilityNotifier> notifier =
            ybclient::SCReachabilityNotifiers()("127.0.0.1");
        SCNetworkReachabilityRef probe = SCNetworkReachabilityCreateWithName(nullptr, "127.0.0.1");
        rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
        rlimit tight = old;
        if (!descriptorsLeft) tight.rlim_cur = limitLeaving(2);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        const bool started = notifier->startNotifier([&](unsigned flags) { reports.push_back(flags); });
        SCNetworkReachabilityFlags flags = 0;
        const bool asked = SCNetworkReachabilityGetFlags(probe, &flags);
        notifier->stopNotifier();  // the report of the state at start has run
        setrlimit(RLIMIT_NOFILE, &old);
        CFRelease(probe);
        ASSERT_TRUE(started);
        EXPECT_EQ(asked, descriptorsLeft);
        if (descriptorsLeft) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(getConnectionState(reports[0]), ConnectionState::Direct);
        } else {
            EXPECT_TRUE(reports.empty());
        }
    }
}

}  // namespace

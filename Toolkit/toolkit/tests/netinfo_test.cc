// Reachability status, proxy, Wi-Fi and system version.

#include <glob.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "SystemConfiguration/SCNetworkReachabilityFeed.h"
#include "objc/TarnReachability.h"
#include "objc/platform_comm.h"
#include "testing/log_capture.h"
#include "testing/private_network.h"
#include "testing/test_root.h"

extern char** environ;

namespace {

// Runs the main run loop until `done` holds, at most 10 s.
bool runMainLoopUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true);
    return done();
}

TEST(Reachability, StatusOfFlags) {
    TarnReachability* r = TarnReachability::reachabilityForLocalWiFi();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->localWiFiRef);
    struct {
        SCNetworkReachabilityFlags flags;
        int network, localWiFi;
    } table[] = {
        {0, 0, 0},
        {0x2, 1, 0},                     // reachable
        {0x2 | 0x4, 0, 0},               // ... but a connection is required
        {0x2 | 0x4 | 0x8, 1, 0},         // ... made on traffic
        {0x2 | 0x4 | 0x20, 1, 0},        // ... made on demand
        {0x2 | 0x4 | 0x8 | 0x10, 0, 0},  // ... needing intervention
        {0x2 | 0x4 | 0x20 | 0x10, 0, 0},
        {0x2 | 0x10, 1, 0},        // intervention matters only when a connection is required
        {0x4 | 0x8 | 0x20, 0, 0},  // not reachable
        {0x20000, 0, 0},           // direct alone
        {0x2 | 0x20000, 1, 1},     // reachable and direct
        {0x2 | 0x4 | 0x20000, 0, 1},
    };
    for (auto& row : table) {
        EXPECT_EQ(r->networkStatusForFlags(row.flags), row.network) << std::hex << row.flags;
        EXPECT_EQ(r->localWiFiStatusForFlags(row.flags), row.localWiFi) << std::hex << row.flags;
    }
    r->release();
}

TEST(Reachability, FedChangeReachesTheCacheThroughTheMainRunLoop) {
    // The load-time watch is on the main run loop; its changes come only while the loop runs.
    SCNetworkReachabilityFeedFlags(kSCNetworkReachabilityFlagsReachable);
    EXPECT_TRUE(runMainLoopUntil([] { return getNetInfo() == 1; }));
    EXPECT_TRUE(isNetworkConnected());

    SCNetworkReachabilityFeedFlags(0);
    EXPECT_EQ(getNetInfo(), 1) << "not before the run loop has delivered the change";
    EXPECT_TRUE(runMainLoopUntil([] { return getNetInfo() == -1; }));
    EXPECT_FALSE(isNetworkConnected());
    EXPECT_EQ(TarnReachability::getCacheReachabilityStatus(false), 0);

    SCNetworkReachabilityFeedFlags(kSCNetworkReachabilityFlagsReachable |
                                   kSCNetworkReachabilityFlagsIsDirect);
    EXPECT_TRUE(runMainLoopUntil([] { return getNetInfo() == 1; }));
    EXPECT_TRUE(isNetworkConnected());
    SCNetworkReachabilityStopFeed();
}

TEST(Reachability, FlushReadsTheStatusAtOnce) {
    SCNetworkReachabilityFeedFlags(0);
    EXPECT_EQ(TarnReachability::getCacheReachabilityStatus(true), 0);
    EXPECT_EQ(getNetInfo(), -1);
    SCNetworkReachabilityFeedFlags(kSCNetworkReachabilityFlagsReachable);
    FlushReachability();
    EXPECT_EQ(getNetInfo(), 1);

    TarnReachability* r = TarnReachability::reachabilityWithHostName("probe.example.invalid");
    ASSERT_NE(r, nullptr);
    SCNetworkReachabilityFeedFlags(kSCNetworkReachabilityFlagsReachable |
                                   kSCNetworkReachabilityFlagsConnectionRequired);
    EXPECT_TRUE(r->connectionRequired());
    EXPECT_EQ(r->currentReachabilityStatus(), 0);
    SCNetworkReachabilityFeedFlags(kSCNetworkReachabilityFlagsReachable);
    EXPECT_FALSE(r->connectionRequired());
    EXPECT_EQ(r->currentReachabilityStatus(), 1);
    r->release();
    SCNetworkReachabilityStopFeed();

    EXPECT_EQ(getSignal(true), 0);
    APNInfo apn;
    EXPECT_FALSE(getAPNInfo(apn));
    SIMInfo sim;
    EXPECT_FALSE(getCurSIMInfo(sim));
    RadioAccessNetworkInfo radio;
    EXPECT_FALSE(getCurRadioAccessNetworkInfo(radio));
}

// A network that goes and comes back in a private namespace reaches the cache
// through a watch on the main run loop.
TEST(Reachability, KernelChangeReachesTheCacheInAPrivateNamespace) {
    std::string why;
    if (!vorn::testing::enterPrivateNetwork(&why))
        GTEST_SKIP() << "no private network namespace here (" << why << ")";

    // Whatever the load-time watch (in the first namespace) still has to deliver goes first.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ(TarnReachability::getCacheReachabilityStatus(true), 0);
    EXPECT_EQ(getNetInfo(), -1) << "no network";
    EXPECT_FALSE(isNetworkConnected());
    // Made while offline: the IPv6 zero address, which an IPv4 connection also makes reachable.
    TarnReachability* watch = TarnReachability::reachabilityForInternetConnection();
    ASSERT_NE(watch, nullptr);
    ASSERT_TRUE(watch->TarnstartNotifier());

    ASSERT_TRUE(vorn::testing::addVethPair());
    ASSERT_TRUE(vorn::testing::ip({"route", "add", "default", "via", "198.51.100.1", "dev", "va"}));
    EXPECT_TRUE(runMainLoopUntil([] { return getNetInfo() == 1; }));
    EXPECT_TRUE(isNetworkConnected());

    ASSERT_TRUE(vorn::testing::ip({"route", "del", "default"}));
    EXPECT_TRUE(runMainLoopUntil([] { return getNetInfo() == -1; }));
    EXPECT_FALSE(isNetworkConnected());
    watch->release();
}

// The load-time watch of a program started with no network at all: it starts
// no thread, caches 0, and the program exits as usual. Run as a child in a new
// namespace (only `lo`, down).
TEST(LoadTimeWatch, OfflineProgramStartsWithStatusZeroAndNoThread) {
    if (getenv("VORN_NETINFO_OFFLINE_CHILD") != nullptr) {
        int threads = 0;
        glob_t tasks;
        if (glob("/proc/self/task/*", 0, nullptr, &tasks) == 0) threads = static_cast<int>(tasks.gl_pathc);
        globfree(&tasks);
        EXPECT_EQ(threads, 1);
        EXPECT_EQ(getNetInfo(), -1);
        EXPECT_FALSE(isNetworkConnected());
        return;
    }
    std::string self = vorn::testing::executableDir() + "/toolkit_tests";
    if (!vorn::testing::canEnterPrivateNetwork())
        GTEST_SKIP() << "no private network namespace here (unshare(CLONE_NEWNET) refused)";
    std::vector<std::string> args = {"unshare", "-n", self, "--gtest_filter=LoadTimeWatch.*"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    setenv("VORN_NETINFO_OFFLINE_CHILD", "1", 1);
    pid_t pid;
    int spawned = posix_spawnp(&pid, "unshare", nullptr, nullptr, argv.data(), environ);
    unsetenv("VORN_NETINFO_OFFLINE_CHILD");
    ASSERT_EQ(spawned, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 1 && geteuid() != 0) GTEST_SKIP() << "unshare -n is not allowed here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the offline child failed (its output is above)";
}

class Proxy : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "no_proxy"})
            unsetenv(name);
    }
    void TearDown() override { unsetenv("http_proxy"); }
};

TEST_F(Proxy, NoSettingsMeansNoProxy) {
    int port = -7;
    std::string host = "untouched";
    EXPECT_FALSE(getProxyInfo(port, host, "http://www.example.com/"));
    EXPECT_EQ(port, -7);
    EXPECT_EQ(host, "untouched");
}

TEST_F(Proxy, EnvironmentProxyGivesItsHostAndPort) {
    vorn::testing::LogCapture capture(LevelDebug);
    setenv("http_proxy", "http://user:secret@proxy.example.test:3128", 1);
    int port = 0;
    std::string host;
    EXPECT_TRUE(getProxyInfo(port, host, "http://www.example.com/"));
    EXPECT_EQ(host, "proxy.example.test");
    EXPECT_EQ(port, 3128);
    auto texts = capture.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "proxy.example.test:3128"), texts.end());
    for (auto& t : texts) EXPECT_EQ(t.find("secret"), std::string::npos) << t;

    struct {
        const char* proxy;
        bool convertError;
    } refused[] = {
        {"http://proxy.example.test", false},             // no port
        {"http://proxy.example.test:99999999999", true},  // not a 32-bit number
        {"http://proxy.example.test:80x", true},
    };
    for (auto& r : refused) {
        capture.Clear();
        setenv("http_proxy", r.proxy, 1);
        EXPECT_FALSE(getProxyInfo(port, host, "http://www.example.com/")) << r.proxy;
        texts = capture.Texts();
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "convert error") != texts.end(), r.convertError)
            << r.proxy;
    }
    std::string longHost(128, 'h');
    setenv("http_proxy", ("http://" + longHost + ":8080").c_str(), 1);
    EXPECT_FALSE(getProxyInfo(port, host, "http://www.example.com/")) << "longer than 127 characters";
    setenv("http_proxy", ("http://" + longHost.substr(1) + ":8080").c_str(), 1);
    EXPECT_TRUE(getProxyInfo(port, host, "http://www.example.com/"));
    EXPECT_EQ(host.size(), 127u);
}

TEST_F(Proxy, AutomaticConfigurationScriptIsEvaluatedForTheUrl) {
    std::string pac = vorn::testing::writeFile("proxy.pac",
                                               "function FindProxyForURL(url, host) {\n"
                                               "  if (host == \"direct.example.com\") return \"DIRECT\";\n"
                                               "  return \"PROXY pac.example.test:8080; DIRECT\";\n"
                                               "}\n");
    setenv("http_proxy", ("pac+file://" + pac).c_str(), 1);
    int port = 0;
    std::string host;
    EXPECT_TRUE(getProxyInfo(port, host, "http://www.example.com/"));
    EXPECT_EQ(host, "pac.example.test");
    EXPECT_EQ(port, 8080);
    EXPECT_FALSE(getProxyInfo(port, host, "http://direct.example.com/"));
}

TEST(WifiInfo, NoWirelessInterfaceMeansNone) {
    glob_t found;
    bool wireless = glob("/sys/class/net/*/wireless", 0, nullptr, &found) == 0;
    globfree(&found);
    if (wireless) GTEST_SKIP() << "this machine has a wireless interface";
    WifiInfo info;
    info.ssid = "kept";
    EXPECT_FALSE(getCurWifiInfo(info));
    EXPECT_EQ(info.ssid, "kept");
}

TEST(SystemVersion, ProductVersionReadAsADecimalNumber) {
    const std::string plist = "System/Library/CoreServices/SystemVersion.plist";
    EXPECT_EQ(publiccomponent_GetSystemVersion(), 0.0f) << "no file";
    auto document = [](const std::string& dict) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n" +
               dict + "</dict>\n</plist>\n";
    };
    struct {
        std::string dict;
        float version;
    } table[] = {
        {"<key>ProductName</key><string>Mac OS X</string><key>ProductVersion</key><string>10.9.5</string>",
         10.9f},
        {"<key>ProductVersion</key><string>10.13.6</string>", 10.13f},
        {"<key>ProductVersion</key><string>10.10</string>", 10.1f},
        {"<key>ProductBuildVersion</key><string>17G65</string>", 0},  // no key
        {"<key>ProductVersion</key><string></string>", 0},
    };
    for (auto& row : table) {
        vorn::testing::writeFile(plist, document(row.dict));
        EXPECT_FLOAT_EQ(publiccomponent_GetSystemVersion(), row.version) << row.dict;
    }
    vorn::testing::writeFile(plist, "<plist><dict><key>ProductVersion</key>");  // cut short
    EXPECT_EQ(publiccomponent_GetSystemVersion(), 0.0f);
    EXPECT_GT(10.9f, 10.1f) << "10.9.5 reads above 10.1";
}

}  // namespace

/*
 * Checks reachability targets against real kernel routes in a private network namespace, and
 * against flags fed by call or by file. A Seen object collects what the callback reports, and the
 * helpers wait for a given number of reports, with or without running the main loop. Each watching
 * test takes its baseline first and then makes one change at a time, since a report comes only
 * when the flags differ from the last ones. The Seen objects are handed over without retain hooks,
 * so targets are unscheduled before those go out of scope.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SystemConfiguration/SCNetworkReachabilityFeed.h"
#include "SystemConfiguration/SystemConfiguration.h"
#include "testing/private_network.h"
#include "testing/test_root.h"

using vorn::testing::addVethPair;
using vorn::testing::enterPrivateNetwork;
using vorn::testing::ip;

namespace {

const SCNetworkReachabilityFlags kReachable = kSCNetworkReachabilityFlagsReachable;
const SCNetworkReachabilityFlags kDirect = kSCNetworkReachabilityFlagsIsDirect;
const SCNetworkReachabilityFlags kLocal = kSCNetworkReachabilityFlagsIsLocalAddress;

// Goes through the address constructor. Text that is no numeric address leaves the family at 0,
// which gives a null target.
SCNetworkReachabilityRef targetFor(const char* text) {
    struct sockaddr_storage storage = {};
    auto* in = reinterpret_cast<struct sockaddr_in*>(&storage);
    auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, text, &in->sin_addr) == 1)
        in->sin_family = AF_INET;
    else if (inet_pton(AF_INET6, text, &in6->sin6_addr) == 1)
        in6->sin6_family = AF_INET6;
    return SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<struct sockaddr*>(&storage));
}

SCNetworkReachabilityFlags flagsOf(SCNetworkReachabilityRef t) {
    // A value no test expects, so a call that leaves the flags unwritten shows up.
    SCNetworkReachabilityFlags flags = 0xdead;
    EXPECT_TRUE(SCNetworkReachabilityGetFlags(t, &flags));
    return flags;
}

// Goes through the name constructor, so it takes host names such as "localhost" as well as numeric
// addresses.
SCNetworkReachabilityFlags flagsOf(const char* address) {
    SCNetworkReachabilityRef t = SCNetworkReachabilityCreateWithName(nullptr, address);
    SCNetworkReachabilityFlags flags = flagsOf(t);
    CFRelease(t);
    return flags;
}

// What a callback saw.
struct Seen {
    // Needed because reports may be recorded on a queue's thread while the test thread reads them.
    std::mutex lock;
    std::vector<SCNetworkReachabilityFlags> flags;
    std::vector<std::thread::id> threads;
    bool stopMain = false;

    static void record(SCNetworkReachabilityRef, SCNetworkReachabilityFlags flags, void* info) {
        auto* seen = static_cast<Seen*>(info);
        std::lock_guard<std::mutex> guard(seen->lock);
        seen->flags.push_back(flags);
        seen->threads.push_back(std::this_thread::get_id());
        if (seen->stopMain) CFRunLoopStop(CFRunLoopGetMain());
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return flags.size();
    }
    // An index without a report gives the default id, which matches no running thread.
    std::thread::id thread(size_t i) {
        std::lock_guard<std::mutex> guard(lock);
        return i < threads.size() ? threads[i] : std::thread::id();
    }
    // 0 is a real report, so having none is told apart by 0xdead.
    SCNetworkReachabilityFlags last() {
        std::lock_guard<std::mutex> guard(lock);
        return flags.empty() ? 0xdead : flags.back();
    }
};

// The target keeps only the bare pointer, so `seen` must live until the target is unscheduled.
void watch(SCNetworkReachabilityRef t, Seen* seen) {
    SCNetworkReachabilityContext context = {0, seen, nullptr, nullptr, nullptr};
    ASSERT_TRUE(SCNetworkReachabilitySetCallback(t, Seen::record, &context));
}

// Runs the main loop until `seen` has `n` reports, at most 10 s.
void runUntilReports(Seen* seen, size_t n) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each pass returns after one handled source or 0.1 s, so the count is checked again soon
    // after a report. A timeout is not a failure here; the caller's checks show it.
    while (seen->count() < n && std::chrono::steady_clock::now() < until)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true);
}

// Waits (without running the main loop) until `seen` has `n` reports, at most 10 s.
void waitForReports(Seen* seen, size_t n) {
    // The main loop stays idle here, so a report that arrives can not have depended on it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen->count() < n && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A family other than IPv4 and IPv6, a null address and an empty name each give no target, and a
// null target gives no flags.
TEST(Reachability, RefusesWhatIsNoTarget) {
    struct sockaddr unix_address = {};
    unix_address.sa_family = AF_UNIX;
    EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(nullptr, &unix_address), nullptr);
    EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(nullptr, nullptr), nullptr);
    EXPECT_EQ(SCNetworkReachabilityCreateWithName(nullptr, ""), nullptr);
    SCNetworkReachabilityFlags flags;
    EXPECT_FALSE(SCNetworkReachabilityGetFlags(nullptr, &flags));
}

// The real kernel: a veth pair in a private namespace, an address, a default
// route added and removed, and a carrier that goes.
TEST(Reachability, KernelRoutesGiveTheFlagsAndTheirChanges) {
    std::string why;
    // Entering a namespace needs rights that not every machine grants, so the test is skipped
    // there.
    if (!enterPrivateNetwork(&why)) GTEST_SKIP() << "no private network namespace here (" << why << ")";

    SCNetworkReachabilityRef internet = targetFor("0.0.0.0");
    // This 0 is also the baseline that both watchers start from below.
    EXPECT_EQ(flagsOf(internet), 0u) << "a new namespace has no default route";
    EXPECT_EQ(flagsOf("::"), 0u);
    EXPECT_EQ(flagsOf("127.0.0.1"), kReachable | kLocal | kDirect);
    EXPECT_EQ(flagsOf("::1"), kReachable | kLocal | kDirect);
    EXPECT_EQ(flagsOf("localhost"), kReachable | kLocal | kDirect) << "a name is resolved first";
    EXPECT_EQ(flagsOf("198.51.100.7"), 0u);

    Seen seen;
    watch(internet, &seen);
    ASSERT_TRUE(
        SCNetworkReachabilityScheduleWithRunLoop(internet, CFRunLoopGetMain(), kCFRunLoopDefaultMode));
    // The same target can not go on a queue as well.
    dispatch_queue_t queue = dispatch_queue_create("test.reachability", DISPATCH_QUEUE_SERIAL);
    // Refused because the run loop is already set; the run loop schedule stays as it was.
    EXPECT_FALSE(SCNetworkReachabilitySetDispatchQueue(internet, queue));

    // A second watcher on a queue: the same changes, off the main thread.
    SCNetworkReachabilityRef onQueue = targetFor("0.0.0.0");
    Seen queued;
    watch(onQueue, &queued);
    ASSERT_TRUE(SCNetworkReachabilitySetDispatchQueue(onQueue, queue));

    ASSERT_TRUE(addVethPair());
    // The subnet alone is no internet connection, but its hosts are direct.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (flagsOf("198.51.100.7") == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the carrier comes up on its own time
    EXPECT_EQ(flagsOf("198.51.100.7"), kReachable | kDirect);
    EXPECT_EQ(flagsOf("198.51.100.2"), kReachable | kLocal | kDirect);
    EXPECT_EQ(flagsOf("203.0.113.5"), 0u);
    EXPECT_EQ(flagsOf(internet), 0u);

    ASSERT_TRUE(ip({"route", "add", "default", "via", "198.51.100.1", "dev", "va"}));
    // A direct question sees the new route at once; the reports below still need the loop and the
    // queue to run.
    EXPECT_EQ(flagsOf(internet), kReachable);
    EXPECT_EQ(flagsOf("::"), kReachable) << "the IPv6 zero address counts an IPv4 connection too";
    EXPECT_EQ(flagsOf("203.0.113.5"), kReachable) << "through the gateway: not direct";
    EXPECT_EQ(flagsOf("169.254.0.0"), kReachable);
    runUntilReports(&seen, 1);
    // Exactly one: the link and address changes of the new pair were recomputed as 0, equal to the
    // baseline, and so not reported.
    ASSERT_EQ(seen.count(), 1u);
    EXPECT_EQ(seen.last(), kReachable);
    waitForReports(&queued, 1);
    EXPECT_EQ(queued.last(), kReachable);

    ASSERT_TRUE(ip({"route", "del", "default"}));
    runUntilReports(&seen, 2);
    // The count is checked first, so that the thread asked for below belongs to a real second
    // report.
    ASSERT_EQ(seen.count(), 2u);
    EXPECT_EQ(seen.last(), 0u);
    EXPECT_EQ(seen.thread(1), std::this_thread::get_id()) << "delivered on the main run loop";
    waitForReports(&queued, 2);
    ASSERT_EQ(queued.count(), 2u);
    EXPECT_EQ(queued.last(), 0u);
    EXPECT_NE(queued.thread(1), std::this_thread::get_id()) << "delivered on the queue";

    // A lost carrier keeps the route in the kernel but not the reachability.
    ASSERT_TRUE(ip({"route", "add", "default", "via", "198.51.100.1", "dev", "va"}));
    runUntilReports(&seen, 3);
    EXPECT_EQ(seen.last(), kReachable);
    // Taking one end of a veth pair down takes the carrier from the other end, where the default
    // route lies.
    ASSERT_TRUE(ip({"link", "set", "vb", "down"}));
    runUntilReports(&seen, 4);
    EXPECT_EQ(seen.last(), 0u);
    // The direct subnet route is on the same link, so its hosts are lost with it.
    EXPECT_EQ(flagsOf("198.51.100.7"), 0u);

    EXPECT_TRUE(SCNetworkReachabilitySetDispatchQueue(onQueue, nullptr));
    EXPECT_TRUE(
        SCNetworkReachabilityUnscheduleFromRunLoop(internet, CFRunLoopGetMain(), kCFRunLoopDefaultMode));
    // The mode is gone and the loop cleared, so a second call finds nothing to remove.
    EXPECT_FALSE(
        SCNetworkReachabilityUnscheduleFromRunLoop(internet, CFRunLoopGetMain(), kCFRunLoopDefaultMode));
    // Unscheduled: no more reports.
    ASSERT_TRUE(ip({"link", "set", "vb", "up"}));
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
    // The four reports were reachable, 0, reachable and 0. The link that comes back adds none.
    EXPECT_EQ(seen.count(), 4u);
    // Drops the test's own reference; the target took one when it was put on the queue and gave it
    // back when it was taken off.
    dispatch_release(queue);
    CFRelease(onQueue);
    CFRelease(internet);
}

TEST(Reachability, FedFlagsReplaceTheKernelsAndReachEveryScheduledTarget) {
    SCNetworkReachabilityRef internet = targetFor("0.0.0.0");
    // The .invalid domain never resolves, so reachable flags for this target can only come from
    // the feed.
    SCNetworkReachabilityRef named = SCNetworkReachabilityCreateWithName(nullptr, "probe.example.invalid");
    // Fed before scheduling, so both baselines are 0 and the first step counts as a change.
    SCNetworkReachabilityFeedFlags(0);  // the baseline for both
    Seen onLoop, onQueue;
    watch(internet, &onLoop);
    watch(named, &onQueue);
    // The default mode is one of the common modes, so running the loop in the default mode serves
    // these sources.
    ASSERT_TRUE(
        SCNetworkReachabilityScheduleWithRunLoop(internet, CFRunLoopGetMain(), kCFRunLoopCommonModes));
    dispatch_queue_t queue = dispatch_queue_create("test.feed", DISPATCH_QUEUE_SERIAL);
    ASSERT_TRUE(SCNetworkReachabilitySetDispatchQueue(named, queue));
    // On a serial queue this returns only after the baseline block has run. Without it the first
    // step could be fed before the baseline is taken, become the baseline itself and never be
    // reported.
    dispatch_sync(queue, [] {});  // the queue has taken its baseline

    // Every step differs from the one before it, the first from the baseline 0, so each adds
    // exactly one report per target.
    const SCNetworkReachabilityFlags steps[] = {kReachable, 0,
                                                kReachable | kSCNetworkReachabilityFlagsTransientConnection};
    size_t n = 0;
    for (SCNetworkReachabilityFlags step : steps) {
        SCNetworkReachabilityFeedFlags(step);
        ++n;
        EXPECT_EQ(flagsOf(internet), step);
        runUntilReports(&onLoop, n);
        waitForReports(&onQueue, n);
        EXPECT_EQ(onLoop.last(), step);
        EXPECT_EQ(onQueue.last(), step);
    }
    // Feeding the same flags again is no change.
    SCNetworkReachabilityFeedFlags(steps[2]);
    // Lets a recomputation queued ahead of it finish, so that a wrong extra report would be
    // counted below.
    dispatch_sync(queue, [] {});
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false);
    EXPECT_EQ(onLoop.count(), 3u);
    EXPECT_EQ(onQueue.count(), 3u);

    // Unscheduled before the feed stops, so that the name is never sent to a name server.
    EXPECT_TRUE(SCNetworkReachabilitySetDispatchQueue(named, nullptr));
    EXPECT_TRUE(
        SCNetworkReachabilityUnscheduleFromRunLoop(internet, CFRunLoopGetMain(), kCFRunLoopCommonModes));
    SCNetworkReachabilityStopFeed();
    dispatch_release(queue);
    CFRelease(named);
    CFRelease(internet);
}

TEST(Reachability, FeedFileNamedByTheEnvironmentIsWatched) {
    std::string file = vorn::testing::writeFile("feed/flags", "0x2\n");
    // Set before the target is scheduled, because that is when the choice between watching the
    // file and the kernel is made.
    setenv(kSCNetworkReachabilityFeedVariable, file.c_str(), 1);
    SCNetworkReachabilityRef internet = targetFor("0.0.0.0");
    // Hexadecimal 0x2 with a line break after it is read as the reachable flag.
    EXPECT_EQ(flagsOf(internet), kReachable);
    Seen seen;
    watch(internet, &seen);
    ASSERT_TRUE(
        SCNetworkReachabilityScheduleWithRunLoop(internet, CFRunLoopGetMain(), kCFRunLoopDefaultMode));
    // Written in place this time, under the same name.
    vorn::testing::writeFile("feed/flags", "0");
    runUntilReports(&seen, 1);
    EXPECT_EQ(seen.last(), 0u);
    // Written anew and renamed over the old file.
    vorn::testing::writeFile("feed/flags.new", "131074");
    // The name now belongs to a different file, so this passes only if the watch follows the name
    // and not the old file.
    ASSERT_EQ(rename((file + ".new").c_str(), file.c_str()), 0);
    runUntilReports(&seen, 2);
    // Decimal 131074 is 131072 + 2, the direct flag and the reachable flag together.
    EXPECT_EQ(seen.last(), kReachable | kDirect);
    unlink(file.c_str());  // missing: 0
    runUntilReports(&seen, 3);
    // The last report was 131074, so the 0 of a missing file counts as a change.
    EXPECT_EQ(seen.last(), 0u);
    EXPECT_TRUE(
        SCNetworkReachabilityUnscheduleFromRunLoop(internet, CFRunLoopGetMain(), kCFRunLoopDefaultMode));
    // The environment belongs to the whole process, so the variable is removed for whatever runs
    // next.
    unsetenv(kSCNetworkReachabilityFeedVariable);
    CFRelease(internet);
}

}  // namespace

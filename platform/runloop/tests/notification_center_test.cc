/*
 * Checks which observers a post to the local notification center reaches and in what order, and
 * that removing an observer waits for a call to it on another thread. Callbacks find their state
 * through the observer pointer, which leads to a local of the test. The center is shared by the
 * whole process, so each test removes its observers before those locals go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CoreFoundation/CoreFoundation.h"

namespace {

// Records what reached it, in order: "<tag>:<name>".
struct Observer {
    std::string tag;
    // Shared by all observers of a test, so that the one list shows the order between them.
    std::vector<std::string>* seen;
};

void record(CFNotificationCenterRef, void* observer, CFNotificationName name, const void*, CFDictionaryRef) {
    auto* self = static_cast<Observer*>(observer);
    self->seen->push_back(self->tag + ":" + CFStringGetCStringPtr(name, kCFStringEncodingUTF8));
}

TEST(NotificationCenter, ObserversGetWhatTheyJoinedForInTheOrderTheyJoined) {
    CFNotificationCenterRef center = CFNotificationCenterGetLocalCenter();
    ASSERT_EQ(center, CFNotificationCenterGetLocalCenter());
    // Only the addresses matter, as identities for the object argument; the values are not read.
    int sender = 0, other = 0;
    std::vector<std::string> seen;
    Observer byName{"name", &seen}, byObject{"object", &seen}, everything{"all", &seen};
    CFNotificationCenterAddObserver(center, &byName, record, CFSTR("Changed"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterAddObserver(center, &byObject, record, CFSTR("Changed"), &sender,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    // No name and no object: this one joins for every post.
    CFNotificationCenterAddObserver(center, &everything, record, nullptr, nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    // A post reaches an observer when both its name and its object match or were left open. So
    // "Changed" from other skips byObject, which joined for sender alone, and so does a post with
    // no object.
    struct {
        CFStringRef name;
        const void* object;
        std::vector<std::string> expected;
    } table[] = {
        {CFSTR("Changed"), &sender, {"name:Changed", "object:Changed", "all:Changed"}},
        {CFSTR("Changed"), &other, {"name:Changed", "all:Changed"}},
        {CFSTR("Changed"), nullptr, {"name:Changed", "all:Changed"}},
        {CFSTR("Other"), &sender, {"all:Other"}},
    };
    for (auto& row : table) {
        seen.clear();
        // A name made at run time matches by its text.
        CFStringRef name = CFStringCreateWithCString(
            nullptr, CFStringGetCStringPtr(row.name, kCFStringEncodingUTF8), kCFStringEncodingUTF8);
        CFNotificationCenterPostNotification(center, name, row.object, nullptr, true);
        CFRelease(name);
        EXPECT_EQ(seen, row.expected);
    }

    // Leaving one name keeps the others; leaving with no name leaves all.
    CFNotificationCenterRemoveObserver(center, &everything, CFSTR("Changed"), nullptr);
    seen.clear();
    CFNotificationCenterPostNotification(center, CFSTR("Other"), &sender, nullptr, true);
    EXPECT_EQ(seen, std::vector<std::string>{"all:Other"});
    for (Observer* each : {&byName, &byObject, &everything})
        CFNotificationCenterRemoveObserver(center, each, nullptr, nullptr);
    seen.clear();
    CFNotificationCenterPostNotification(center, CFSTR("Changed"), &sender, nullptr, true);
    CFNotificationCenterPostNotification(center, CFSTR("Other"), &sender, nullptr, true);
    EXPECT_TRUE(seen.empty());
}

// An observer leaving on one thread while a post on another is calling it:
// the leave returns only after that call, and no call follows it.
TEST(NotificationCenter, LeavingWaitsForACallOnAnotherThread) {
    CFNotificationCenterRef center = CFNotificationCenterGetLocalCenter();
    // entered tells the test that the call has begun, and mayReturn holds the call until the test
    // lets it go. returned is set last, so it is true only once a call is about to end.
    struct Slow {
        std::promise<void> entered;
        std::promise<void> mayReturn;
        std::atomic<int> calls{0};
        std::atomic<bool> returned{false};
    } slow;
    CFNotificationCenterAddObserver(
        center, &slow,
        [](CFNotificationCenterRef, void* observer, CFNotificationName, const void*, CFDictionaryRef) {
            auto* self = static_cast<Slow*>(observer);
            // Only the first call blocks. A promise can be set once, so a second call that came
            // this way would throw instead of just being counted.
            if (self->calls++ == 0) {
                self->entered.set_value();
                self->mayReturn.get_future().wait();
            }
            self->returned = true;
        },
        CFSTR("Slow"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
    // The post calls the observer on the posting thread, which then blocks, so it needs a thread
    // of its own.
    std::thread poster(
        [&] { CFNotificationCenterPostNotification(center, CFSTR("Slow"), nullptr, nullptr, true); });
    slow.entered.get_future().wait();
    // Reads the flag right after the removal returns; a removal that did not wait would see false.
    auto leaving = std::async(std::launch::async, [&] {
        CFNotificationCenterRemoveObserver(center, &slow, nullptr, nullptr);
        return slow.returned.load();
    });
    // The callback cannot end before mayReturn is set below, so a removal that finishes within
    // these 50 ms did not wait. A slow start of the async thread only makes the time-out more
    // certain.
    EXPECT_EQ(leaving.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "left while its call still ran";
    slow.mayReturn.set_value();
    EXPECT_TRUE(leaving.get());
    poster.join();
    // The poster has been joined, so a count above 1 could only come from this post, made after
    // the removal.
    CFNotificationCenterPostNotification(center, CFSTR("Slow"), nullptr, nullptr, true);
    EXPECT_EQ(slow.calls.load(), 1);
}

}  // namespace

/*
 * Checks how the locale is read from the environment and how a snapshot request travels between
 * threads. The snapshot test calls the command from a second thread while the main thread turns
 * its run loop, as the handler could not run otherwise.
 */
#include <CoreFoundation/CFRunLoop.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "AppKit/NSLocale.h"
#include "AppKit/NSObject.h"
#include "AppKit/NSWindowSnapshot.h"

namespace {

// One environment and the locale expected from it; a null setting means the variable is removed.
struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* identifier;
    const char* country;
};

TEST(NSLocale, TheFirstSettingThatIsSetGivesIdentifierAndCountry) {
    // LC_ALL goes before LC_MESSAGES, and that before LANG. The identifier stops at the encoding
    // or modifier: "de_CH.UTF-8" gives "de_CH" and country "CH", and "fr_FR@euro" gives "fr_FR".
    const LocaleCase cases[] = {
        {nullptr, nullptr, nullptr, "C", ""},
        {nullptr, nullptr, "de_CH.UTF-8", "de_CH", "CH"},
        {nullptr, "fr_FR@euro", "de_CH.UTF-8", "fr_FR", "FR"},
        {"zh_CN.GB18030", "fr_FR", "de_CH", "zh_CN", "CN"},
        {"", "", "en_US.UTF-8", "en_US", "US"},
        {"POSIX", nullptr, "en_US", "POSIX", ""},
        {nullptr, nullptr, "en", "en", ""},
    };
    for (const LocaleCase& c : cases) {
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        const char* values[] = {c.lcAll, c.lcMessages, c.lang};
        // All three variables are set or removed for every case, so nothing is left over from the
        // case before.
        for (int i = 0; i < 3; ++i) {
            if (values[i] != nullptr)
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        NSLocale* locale = NSLocale::currentLocale();
        EXPECT_EQ(locale->localeIdentifier(), c.identifier) << c.identifier;
        EXPECT_EQ(locale->countryCode(), c.country) << c.identifier;
    }
}

// The command waits on the control thread; the handler runs on the main loop.
std::string snapshotFromAnotherThread(const std::string& arguments) {
    auto result =
        std::async(std::launch::async, [arguments] { return appkit::WindowSnapshotCommand(arguments); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The zero wait only polls; the time is spent in the run loop, which returns after handling a
    // source or after 0.02 seconds.
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, true);
    // Should the 20 seconds run out, this still blocks until the command gives up by itself.
    return result.get();
}

TEST(NSWindowSnapshot, TheProgramsHandlerAnswersOnceFromAnyThread) {
    NSSetWindowSnapshotHandler(nullptr);
    // Both calls can be made directly on the main thread, because they return before the command
    // queues or waits for anything.
    EXPECT_EQ(appkit::WindowSnapshotCommand("main /tmp/x.png"),
              "ERROR the application takes no window snapshots");
    // No handler is set here either, so this also shows that the arguments are checked first.
    EXPECT_EQ(appkit::WindowSnapshotCommand("main"), "ERROR usage: window-snapshot NAME PATH");

    std::string seenName, seenPath;
    bool onMain = false;
    std::thread worker;
    NSSetWindowSnapshotHandler(
        [&](const std::string& name, const std::string& path, std::function<void(const std::string&)> done) {
            seenName = name;
            seenPath = path;
            onMain = NSIsMainThread();
            // Answers from a third thread after the handler may have returned; done is copied to
            // outlive that call.
            worker = std::thread([done] {
                done("OK");
                done("ERROR a second answer is dropped");
            });
        });
    // The space inside the path must survive the split into name and path.
    EXPECT_EQ(snapshotFromAnotherThread("vornmini /tmp/a folder/shot.png"), "OK");
    // Waits until the second answer has been given too; a thread destroyed while still joinable
    // would end the program.
    worker.join();
    EXPECT_EQ(seenName, "vornmini");
    EXPECT_EQ(seenPath, "/tmp/a folder/shot.png");
    EXPECT_TRUE(onMain);
    NSSetWindowSnapshotHandler(nullptr);
}

}  // namespace

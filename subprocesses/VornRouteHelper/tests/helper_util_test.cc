// The helper's utilities over the Cocoa layer: view geometry, the yes/no
// alert, pressed with vorn_appctl as a user's click would, and the web
// browser opened through the workspace.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "AppKit/AppKit.h"
#include "HelperUtil.h"
#include "testing/child_process.h"
#include "testing/recording_command.h"
#include "testing/test_root.h"

// Fontconfig keeps what it loads for the alert's text until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

TEST(HelperViews, BoundsSuperviewAndFirstSubview) {
    NSView* parent = new NSView(NSMakeRect(10, 20, 300.75, 150));
    NSView* first = new NSView(NSMakeRect(5, 5, 20, 10));
    NSView* second = new NSView(NSMakeRect(40, 5, 20, 10));
    parent->addSubview(first);
    parent->addSubview(second);

    EXPECT_EQ(ViewBoundsRect(parent), CefRect(0, 0, 300, 150));  // the size only, whole points
    EXPECT_EQ(ViewBoundsRect(second), CefRect(0, 0, 20, 10));
    EXPECT_EQ(ViewBoundsRect(nullptr), CefRect(0, 0, 0, 0));
    EXPECT_EQ(ViewSuperview(second), parent);
    EXPECT_EQ(ViewSuperview(parent), nullptr);
    EXPECT_EQ(ViewSuperview(nullptr), nullptr);
    EXPECT_EQ(ViewFirstSubview(parent), first);
    EXPECT_EQ(ViewFirstSubview(first), nullptr);
    EXPECT_EQ(ViewFirstSubview(nullptr), nullptr);
    first->removeFromSuperview();
    EXPECT_EQ(ViewFirstSubview(parent), second);
    delete first;
    delete parent;
}

// What the modal alert shows, read on the main loop during its run; empty
// while none runs.
std::string alertOnScreen() {
    auto state = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = state->get_future();
    CFRunLoopPerformBlock(CFRunLoopGetMain(), kCFRunLoopCommonModes, [state] {
        NSWindow* window = NSApplication::sharedApplication()->modalWindow();
        state->set_value(window != nullptr && window->isVisible() ? window->contentView()->describeState()
                                                                  : std::string());
    });
    return result.wait_for(std::chrono::seconds(20)) == std::future_status::ready ? result.get()
                                                                                  : "no answer";
}

// vorn_appctl's answer line.
std::string appctl(const std::string& command, const std::string& argument) {
    vorn::testing::ChildProcess tool;
    if (!tool.start({VORN_APPCTL_PATH, "-a", "route_helper_tests", command, argument})) return "not started";
    tool.waitExit();
    tool.waitForLine([](const std::string&) { return true; }, std::chrono::seconds(5));
    const auto lines = tool.lines();
    return lines.empty() ? std::string() : lines.front();
}

TEST(HelperAlert, ShowYesNoAlertReturnsTheButtonTheUserPressed) {
    vorn::testing::usePrivateChannelFolder();
    unsetenv("DISPLAY");
    NSApplication::sharedApplication();  // the control socket
    struct PressCase {
        const char* button;
        NSModalResponse response;
    };
    for (const PressCase& c :
         {PressCase{"No", NSAlertSecondButtonReturn}, PressCase{"Yes", NSAlertFirstButtonReturn}}) {
        SCOPED_TRACE(c.button);
        std::string shown, pressed;
        std::thread user([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while ((shown = alertOnScreen()).empty() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pressed = appctl("alert-press", c.button);
        });
        const NSModalResponse response = ShowYesNoAlert("Update now?", "The meeting restarts.");
        user.join();
        EXPECT_EQ(shown,
                  "style=warning buttons=Yes,No message=Update now? informative=The meeting restarts.");
        EXPECT_EQ(pressed, "OK");
        EXPECT_EQ(response, c.response);
    }
}

// A valid URL reaches the desktop's opener as it is; any other text with
// percent escapes of its UTF-8 bytes.
TEST(HelperOpenUrl, AValidURLGoesAsItIsAnyOtherTextEscaped) {
    vorn::testing::RecordingCommand opener("xdg-open");
    struct OpenCase {
        const char* text;
        const char* opened;
    };
    const OpenCase cases[] = {
        {"https://help.example.invalid/a?b=1&c=%41#top", "https://help.example.invalid/a?b=1&c=%41#top"},
        {"https://help.example.invalid/a b\"<>", "https://help.example.invalid/a%20b%22%3C%3E"},
        {"https://help.example.invalid/\xc3\xa9t\xc3\xa9", "https://help.example.invalid/%C3%A9t%C3%A9"},
    };
    std::string expected;
    size_t lines = 0;
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.text);
        OpenUrlInSafari(c.text);
        expected += std::string(c.opened) + "\n";
        // One at a time, so that the record keeps their order.
        EXPECT_EQ(opener.waitForLines(++lines), expected);
    }
}

}  // namespace

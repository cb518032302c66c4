#include "AppKit/AppKit.h"

#include <CoreFoundation/CFRunLoop.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "testing/recording_command.h"
#include "testing/run_loop.h"
#include "testing/socket_peers.h"
#include "testing/test_root.h"

namespace {

// Runs the main loop until `done` or the bound.
bool runUntil(const std::function<bool()>& done, int seconds = 20) {
    return vorn::testing::runLoopUntil(done, seconds);
}

class TestApplication : public NSApplication {
public:
    TestApplication() {
        addAction("orderFrontStandardAboutPanel:", [this](NSObject*) { ++about; });
    }
    int about = 0;
};

class TestDelegate : public NSApplicationDelegate {
public:
    TestDelegate() {
        addAction("quit:", [this](NSObject*) { NSApp->terminate(this); });
        addAction("itemAction:",
                  [this](NSObject* sender) { chosen = static_cast<NSMenuItem*>(sender)->title(); });
    }
    NSApplicationTerminateReply applicationShouldTerminate(NSApplication*) override {
        ++asked;
        return NSTerminateNow;
    }
    bool applicationShouldHandleReopen(NSApplication*, bool visible) override {
        reopened = true;
        hadVisible = visible;
        return true;
    }
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication*) override { return false; }
    int asked = 0;
    bool reopened = false, hadVisible = true;
    std::string chosen;
};

class NibOwner : public NSObject {
public:
    bool setOutlet(const std::string& name, NSObject* value) override {
        if (name == "statusMenu")
            statusMenu = dynamic_cast<NSMenu*>(value);
        else if (name == "other")
            other = value;
        else
            return false;
        return true;
    }
    void awakeFromNib() override {
        awokeWithMenu = statusMenu != nullptr;
        last = this;
    }
    NSMenu* statusMenu = nullptr;
    NSObject* other = nullptr;
    bool awokeWithMenu = false;
    static NibOwner* last;
};
NibOwner* NibOwner::last = nullptr;
NSClassRegistration<NibOwner> g_registerNibOwner("NibOwner");

class AppKit : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::testing::usePrivateChannelFolder();
        app = NSApplication::sharedApplicationOfClass<TestApplication>();
        app->setDelegate(&delegate);
    }
    TestApplication* app = nullptr;
    TestDelegate delegate;
};

TEST_F(AppKit, NibMakesItsObjectsConnectsOutletsThenAwakes) {
    const std::string bundle = vorn::testing::makeDir("Test.app");
    vorn::testing::writeFile("Test.app/Contents/Resources/Main.nib", R"({
      "objects": [{"id": "owner", "class": "NibOwner", "outlets": {"statusMenu": "status", "other": "owner"}}],
      "menus": {
        "main": {"title": "Test", "items": [{"title": "About", "action": "orderFrontStandardAboutPanel:"},
                                            {"title": "Pick", "action": "itemAction:"}]},
        "status": {"title": "", "items": [{"title": "One", "action": "itemAction:"},
                                          {"title": "Two", "action": "", "submenu": "sub"}]},
        "sub": {"title": "Sub", "items": [{"title": "Deep", "action": "itemAction:"}]}},
      "mainMenu": "main"})");
    vorn::testing::writeFile(
        "Test.app/Contents/Info.plist",
        "<plist><dict><key>CFBundleIdentifier</key><string>com.example.test</string></dict></plist>");
    NSBundle nibBundle(bundle);
    EXPECT_EQ(nibBundle.bundleIdentifier(), "com.example.test");
    ASSERT_TRUE(nibBundle.loadNibNamed("Main", app));
    ASSERT_NE(NibOwner::last, nullptr);
    EXPECT_TRUE(NibOwner::last->awokeWithMenu);
    EXPECT_EQ(NibOwner::last->other, NibOwner::last);
    NSMenu* status = NibOwner::last->statusMenu;
    ASSERT_EQ(status->numberOfItems(), 2);
    ASSERT_NE(status->itemAtIndex(1)->submenu(), nullptr);
    EXPECT_EQ(status->itemAtIndex(1)->submenu()->itemAtIndex(0)->title(), "Deep");

    // The responder chain: the application first, then its delegate.
    ASSERT_EQ(app->mainMenu()->numberOfItems(), 2);
    EXPECT_TRUE(app->mainMenu()->performActionForItemAtIndex(0));
    EXPECT_EQ(app->about, 1);
    EXPECT_TRUE(app->mainMenu()->performActionForItemAtIndex(1));
    EXPECT_EQ(delegate.chosen, "Pick");
    EXPECT_FALSE(app->sendAction("nobody:", nullptr, nullptr));
    EXPECT_EQ(app->mainMenu()->findItem("about"), app->mainMenu()->itemAtIndex(0));

    vorn::testing::writeFile("Test.app/Contents/Resources/Bad.nib",
                             R"({"objects": [{"id": "x", "class": "Nope"}]})");
    EXPECT_FALSE(nibBundle.loadNibNamed("Bad", app));
    EXPECT_FALSE(nibBundle.loadNibNamed("Missing", app));
}

// A view that draws an image with a marked top-left pixel at a point.
class ImageView : public NSView {
public:
    using NSView::NSView;
    void drawRect(const NSRect& rect) override {
        NSStatusItem item(22);
        item.drawStatusBarBackgroundInRect(rect, highlight);
        image->drawAtPoint(at, bounds(), NSCompositeSourceOver, 1.0);
    }
    NSImage* image = nullptr;
    NSPoint at;
    bool highlight = false;
};

uint32_t pixel(cairo_surface_t* surface, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
}

TEST_F(AppKit, ImagesDrawInCocoaCoordinatesAndReadBack) {
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(png);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 1, 1);  // the image's top-left pixel
    cairo_fill(cr);
    cairo_destroy(cr);
    const std::string path = vorn::testing::root() + "/icon.png";
    ASSERT_EQ(cairo_surface_write_to_png(png, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);

    NSImage* image = NSImage::imageWithContentsOfFile(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->name(), "icon");
    EXPECT_EQ(image->size().width, 16);
    ImageView view(NSMakeRect(0, 0, 22, 22));
    view.image = image;
    view.at.x = 2;
    view.at.y = 4;  // 4 up from the bottom: the top row lands at 22 - 4 - 16 = 2
    view.display();
    cairo_surface_t* shot = view.surface();
    EXPECT_EQ(pixel(shot, 2, 2), 0xffff0000u);
    EXPECT_EQ(pixel(shot, 3, 2), 0xff000000u);
    EXPECT_EQ(pixel(shot, 1, 2), 0xffecececu);    // the bar's background
    EXPECT_EQ(pixel(shot, 2, 18), 0xffecececu);   // below the image
    EXPECT_EQ(pixel(shot, 17, 17), 0xff000000u);  // the image's bottom-right pixel
    view.highlight = true;
    view.display();
    EXPECT_EQ(pixel(view.surface(), 0, 0), 0xff1f6fe5u);
    EXPECT_EQ(view.displayCount(), 2);
    EXPECT_TRUE(view.writePNG(vorn::testing::root() + "/shot.png"));
    EXPECT_EQ(NSImage::imageWithContentsOfFile(vorn::testing::root() + "/missing.png"), nullptr);
    delete image;
}

TEST_F(AppKit, WorkIsPerformedOnTheMainLoop) {
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    std::thread other([&] {
        NSPerformOnMainThread([&] { ranOn = std::this_thread::get_id(); }, true);
        done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    other.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(NSIsMainThread());
}

// Speaks to the application's control socket from another thread while the
// main loop runs.
std::string control(const std::string& command) {
    std::promise<std::string> answer;
    std::future<std::string> result = answer.get_future();
    std::thread client([&] {
        // A socket that is not served fails the test within the bound, never hangs it.
        answer.set_value(vorn::testing::unixRequestLine(AppControlSocketPath("appkit_tests"), command));
    });
    runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    client.join();
    return result.get();
}

TEST_F(AppKit, ControlSocketDrivesTheApplicationOnTheMainLoop) {
    NSMenu* menu = new NSMenu("Main");
    menu->addItem(new NSMenuItem("About VornTest", "orderFrontStandardAboutPanel:"));
    menu->addItem(new NSMenuItem("Quit", "quit:"));
    app->setMainMenu(menu);
    struct stat st;
    if (stat(AppControlSocketPath("appkit_tests").c_str(), &st) != 0)
        GTEST_SKIP()
            << "the socket opened in an earlier test's root of this process (ctest runs one test a process)";
    EXPECT_EQ(st.st_mode & 0077, 0u);

    EXPECT_EQ(control("menu about"), "OK");
    EXPECT_EQ(app->about, 1);
    EXPECT_EQ(control("menu About VornTest"), "OK");
    EXPECT_EQ(app->about, 2);
    EXPECT_EQ(control("reopen"), "OK");
    EXPECT_TRUE(delegate.reopened);
    EXPECT_FALSE(delegate.hadVisible);
    EXPECT_EQ(control("menu nothing"), "ERROR no such menu item");
    EXPECT_EQ(control("bogus"), "ERROR unknown command: bogus");
    EXPECT_EQ(control("geturl vorn://x"), "ERROR no handler");

    std::vector<std::string> closed;
    app->setWindowHandlers(
        [&](const std::string& name) {
            closed.push_back(name);
            return name == "main";
        },
        [] { return false; });
    EXPECT_EQ(control("close-window main"), "OK");
    EXPECT_EQ(control("close-window other"), "ERROR no such window");
    EXPECT_EQ(delegate.asked, 0);  // the last window closed, and the delegate keeps the application

    // Quit from the menu ends the main loop.
    std::atomic<bool> stopped{false};
    std::thread client([&] {
        const int fd = vorn::testing::unixConnect(AppControlSocketPath("appkit_tests"));
        if (fd >= 0) {
            (void)!write(fd, "menu quit\n", 10);
            char c;
            while (read(fd, &c, 1) == 1 && c != '\n') {
            }
            close(fd);
        }
    });
    CFRunLoopTimerRef guard =
        CFRunLoopTimerCreateWithHandler(nullptr, CFAbsoluteTimeGetCurrent() + 20, 0, 0, 0,
                                        [&](CFRunLoopTimerRef) { CFRunLoopStop(CFRunLoopGetMain()); });
    CFRunLoopAddTimer(CFRunLoopGetMain(), guard, kCFRunLoopDefaultMode);
    CFRunLoopRun();
    stopped = true;
    CFRunLoopTimerInvalidate(guard);
    client.join();
    EXPECT_EQ(delegate.asked, 1);
}

TEST_F(AppKit, SigtermReachesTerminateOnTheMainLoop) {
    CFRunLoopTimerRef guard =
        CFRunLoopTimerCreateWithHandler(nullptr, CFAbsoluteTimeGetCurrent() + 20, 0, 0, 0,
                                        [&](CFRunLoopTimerRef) { CFRunLoopStop(CFRunLoopGetMain()); });
    CFRunLoopAddTimer(CFRunLoopGetMain(), guard, kCFRunLoopDefaultMode);
    NSPerformOnMainThread([] { kill(getpid(), SIGTERM); });
    CFRunLoopRun();
    CFRunLoopTimerInvalidate(guard);
    EXPECT_EQ(delegate.asked, 1);
}

// A client that connects and never finishes its command line does not hold
// up another one, and is closed after the idle time-out (SIGTERM with such a
// client: ControlProcess).
TEST_F(AppKit, AnIdleClientIsClosedAfterTheTimeOutAndHoldsUpNoOther) {
    const std::string path = AppControlSocketPath("appkit_tests");
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        GTEST_SKIP() << "the socket opened in an earlier test's root of this process";
    const int idle = vorn::testing::unixConnect(path);
    ASSERT_GE(idle, 0);
    ASSERT_EQ(write(idle, "menu ab", 7), 7);  // a line that never ends

    EXPECT_EQ(control("reopen"), "OK");
    EXPECT_TRUE(delegate.reopened);

    const auto connected = std::chrono::steady_clock::now();
    pollfd closed{idle, POLLIN, 0};
    ASSERT_EQ(poll(&closed, 1, 20000), 1);
    char c;
    EXPECT_EQ(read(idle, &c, 1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - connected, std::chrono::seconds(4));
    close(idle);
}

TEST_F(AppKit, WorkspaceHandsEachURLToXdgOpenAsOneArgument) {
    vorn::testing::RecordingCommand opener("xdg-open");
    const std::string url = "https://help.example.invalid/a b;$(touch x)";
    EXPECT_TRUE(NSWorkspace::sharedWorkspace()->openURLs({url}, "com.apple.Safari", NSWorkspaceLaunchDefault,
                                                         nullptr, nullptr));
    EXPECT_EQ(opener.waitForLines(1), url + "\n");
    const std::string path = std::getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(
        NSWorkspace::sharedWorkspace()->openURLs({url}, "", NSWorkspaceLaunchDefault, nullptr, nullptr));
    setenv("PATH", path.c_str(), 1);
}

class RecordingNotificationDelegate : public NSUserNotificationCenterDelegate {
public:
    bool userNotificationCenterShouldPresentNotification(NSUserNotificationCenter*,
                                                         NSUserNotification*) override {
        return present;
    }
    void userNotificationCenterDidActivateNotification(NSUserNotificationCenter*,
                                                       NSUserNotification* n) override {
        activated = n->userInfo["data"];
    }
    bool present = true;
    std::string activated;
};

TEST_F(AppKit, NotificationsAreRecordedWithoutADesktop) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    NSUserNotificationCenter* center = NSUserNotificationCenter::defaultUserNotificationCenter();
    RecordingNotificationDelegate notificationDelegate;
    center->setDelegate(&notificationDelegate);
    NSUserNotification n;
    n.title = "Title";
    n.subtitle = "Sub";
    n.informativeText = "Text";
    n.userInfo["data"] = "payload";
    center->scheduleNotification(&n);
    ASSERT_EQ(center->deliveredNotifications().size(), 1u);
    EXPECT_EQ(center->history().back().title, "Title");
    EXPECT_FALSE(center->history().back().presented);
    EXPECT_TRUE(center->activateDeliveredNotification(0));
    EXPECT_EQ(notificationDelegate.activated, "payload");
    center->removeAllDeliveredNotifications();
    EXPECT_TRUE(center->deliveredNotifications().empty());
    EXPECT_EQ(center->history().size(), 1u);
    center->setDelegate(nullptr);
}

TEST_F(AppKit, RunningApplicationsByBundleIdentifier) {
    EXPECT_TRUE(NSRunningApplication::runningApplicationsWithBundleIdentifier("com.example.none").empty());
    EXPECT_TRUE(NSRunningApplication::runningApplicationsWithBundleIdentifier("").empty());
}

}  // namespace

// Views in trees, windows, buttons and modal alerts: drawn with Cairo and read
// back pixel by pixel, pressed through the control socket, and shown as real
// windows on an X display (Xvfb) that take a click.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/AppKit.h"
#include "support/x_client.h"
#include "testing/socket_peers.h"
#include "testing/test_root.h"

namespace {

uint32_t pixel(cairo_surface_t* surface, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4) &
           0xffffffu;
}

class FilledView : public NSView {
public:
    FilledView(const NSRect& frame, double r, double g, double b) : NSView(frame), m_r(r), m_g(g), m_b(b) {}
    void drawRect(const NSRect&) override {
        cairo_t* cr = NSGraphicsContext::currentContext()->cairo();
        cairo_set_source_rgb(cr, m_r, m_g, m_b);
        cairo_paint(cr);
    }

private:
    double m_r, m_g, m_b;
};

TEST(NSViewTree, SubviewsAreOwnedDrawnAtTheirFramesAndHitTopmostFirst) {
    NSView* root = new FilledView(NSMakeRect(0, 0, 100, 60), 1, 1, 1);
    NSView* a = new FilledView(NSMakeRect(10, 10, 40, 20), 1, 0, 0);
    NSView* b = new FilledView(NSMakeRect(30, 20, 40, 30), 0, 1, 0);
    NSView* inB = new FilledView(NSMakeRect(0, 0, 10, 10), 0, 0, 1);
    root->addSubview(a);
    root->addSubview(b);
    b->addSubview(inB);
    EXPECT_EQ(a->superview(), root);
    EXPECT_EQ(inB->superview(), b);
    EXPECT_EQ(root->subviews(), (std::vector<NSView*>{a, b}));
    EXPECT_EQ(root->superview(), nullptr);
    EXPECT_EQ(root->window(), nullptr);

    // Surface rows run from the top: a frame at y in a view h high starts at row h - y - height.
    root->display();
    struct At {
        int x, y;
        uint32_t rgb;
    };
    for (const At& at : {At{5, 5, 0xffffff}, At{15, 45, 0xff0000}, At{45, 35, 0x00ff00}, At{35, 35, 0x0000ff},
                         At{69, 10, 0x00ff00}, At{70, 10, 0xffffff}})
        EXPECT_EQ(pixel(root->surface(), at.x, at.y), at.rgb) << at.x << "," << at.y;

    struct Hit {
        NSPoint point;
        NSView* view;
    };
    for (const Hit& hit : {Hit{{45, 25}, b}, Hit{{15, 15}, a}, Hit{{32, 22}, inB}, Hit{{5, 5}, root},
                           Hit{{100, 5}, nullptr}, Hit{{-1, 5}, nullptr}})
        EXPECT_EQ(root->hitTest(hit.point), hit.view) << hit.point.x << "," << hit.point.y;
    const NSPoint inRoot = inB->convertPointToRoot(NSPoint{1, 2});
    EXPECT_EQ(inRoot.x, 31);
    EXPECT_EQ(inRoot.y, 22);

    // A view moves between superviews; one taken out is the caller's again.
    a->addSubview(inB);
    EXPECT_TRUE(b->subviews().empty());
    EXPECT_EQ(inB->superview(), a);
    b->removeFromSuperview();
    EXPECT_EQ(root->subviews(), std::vector<NSView*>{a});
    EXPECT_EQ(b->superview(), nullptr);
    delete b;
    delete root;  // and a with inB (the leak checker sees the rest)
}

// Speaks to this program's control socket from another thread while the main
// thread runs an alert; an answer that no alert runs yet is tried again.
class Presser {
public:
    explicit Presser(std::vector<std::string> commands) {
        m_thread = std::thread([this, commands] {
            for (const std::string& command : commands) {
                std::string answer;
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                do {
                    answer = send(command);
                    if (answer != "ERROR no alert") break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                } while (std::chrono::steady_clock::now() < end);
                m_answers.push_back(answer);
            }
        });
    }
    ~Presser() {
        if (m_thread.joinable()) m_thread.join();
    }
    std::vector<std::string> finish() {
        m_thread.join();
        return m_answers;
    }
    static std::string send(const std::string& command) {
        return vorn::testing::unixRequestLine(AppControlSocketPath("appkit_tests"), command);
    }

private:
    std::vector<std::string> m_answers;
    std::thread m_thread;
};

std::unique_ptr<NSAlert> yesNoAlert() {
    auto alert = std::make_unique<NSAlert>();
    alert->addButtonWithTitle("Yes");
    alert->addButtonWithTitle("No");
    alert->setMessageText("Leave the meeting?");
    alert->setInformativeText("The others stay in it.");
    alert->setAlertStyle(NSAlertStyleWarning);
    return alert;
}

// A point inside a button, clear of its title: its fill.
NSPoint besideTitle(NSButton* button) {
    const NSRect& f = button->frame();
    return NSPoint{f.origin.x + 4, f.origin.y + f.size.height / 2};
}

constexpr uint32_t kDefaultButton = 0x1f6fe5, kOtherButton = 0xffffff, kBackground = 0xececec,
                   kWarningIcon = 0xf5c400;

class Alert : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::testing::usePrivateChannelFolder();
        unsetenv("DISPLAY");
        NSApplication::sharedApplication();
    }
};

TEST_F(Alert, ShowsItsButtonsAndTextsAndReturnsThePressedButton) {
    {
        // No alert runs: the command is answered by the main loop running as usual.
        auto answer = std::async(std::launch::async, [] { return Presser::send("alert-press Yes"); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < end)
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true);
        EXPECT_EQ(answer.get(), "ERROR no alert");
    }
    struct PressCase {
        const char* press;
        NSModalResponse response;
    };
    for (const PressCase& c :
         {PressCase{"No", NSAlertSecondButtonReturn}, PressCase{"0", NSAlertFirstButtonReturn},
          PressCase{"yes", NSAlertFirstButtonReturn}}) {
        SCOPED_TRACE(c.press);
        std::unique_ptr<NSAlert> alert = yesNoAlert();
        Presser presser({"alert-press Maybe", std::string("alert-press ") + c.press});
        const NSModalResponse response = alert->runModal();
        EXPECT_EQ(presser.finish(), (std::vector<std::string>{"ERROR no such button", "OK"}));
        EXPECT_EQ(response, c.response);
        EXPECT_FALSE(alert->window()->isVisible());
        EXPECT_EQ(NSApplication::sharedApplication()->modalWindow(), nullptr);
    }

    // The picture: the default button rightmost in the accent colour, the
    // other to its left, the caution icon at the top left.
    std::unique_ptr<NSAlert> alert = yesNoAlert();
    NSWindow* window = alert->window();
    NSView* content = window->contentView();
    content->display();
    const int height = static_cast<int>(content->frame().size.height);
    auto at = [&](const NSPoint& p) {
        return pixel(content->surface(), static_cast<int>(p.x), height - 1 - static_cast<int>(p.y));
    };
    ASSERT_EQ(alert->buttons().size(), 2u);
    NSButton* yes = alert->buttons()[0];
    NSButton* no = alert->buttons()[1];
    EXPECT_EQ(yes->superview(), content);
    EXPECT_GT(yes->frame().origin.x, no->frame().origin.x + no->frame().size.width);
    EXPECT_EQ(at(besideTitle(yes)), kDefaultButton);
    EXPECT_EQ(at(besideTitle(no)), kOtherButton);
    EXPECT_EQ(at(NSPoint{5, 5}), kBackground);
    EXPECT_EQ(at(NSPoint{44, content->frame().size.height - 60}), kWarningIcon);
    EXPECT_EQ(content->describeState(),
              "style=warning buttons=Yes,No message=Leave the meeting? informative=The others stay in it.");
    EXPECT_EQ(window->title(), "Leave the meeting?");
}

// With a display, the alert is a real window: mapped at its size, painted,
// and a click on a button there ends the modal run with that button.
TEST_F(Alert, IsARealWindowOnADisplayAndTakesItsClicks) {
    appkittest::VirtualDisplay xvfb;
    if (xvfb.name().empty()) GTEST_SKIP() << "no Xvfb";
    setenv("DISPLAY", xvfb.name().c_str(), 1);
    std::unique_ptr<NSAlert> alert = yesNoAlert();
    NSWindow* window = alert->window();
    const int width = static_cast<int>(window->frame().size.width);
    const int height = static_cast<int>(window->frame().size.height);
    const NSRect no = alert->buttons()[1]->frame();
    const NSPoint fill = besideTitle(alert->buttons()[0]);
    appkittest::ShownWindow seen;
    std::thread user([&] {
        seen = appkittest::WaitForShownWindow(xvfb.name(), "Leave the meeting?", static_cast<int>(fill.x),
                                              height - 1 - static_cast<int>(fill.y), kDefaultButton);
        // X counts rows from the top.
        if (seen.id == 0 ||
            !appkittest::ClickWindow(xvfb.name(), seen.id, static_cast<int>(no.origin.x + no.size.width / 2),
                                     height - 1 - static_cast<int>(no.origin.y + no.size.height / 2)))
            CFRunLoopPerformBlock(CFRunLoopGetMain(), kCFRunLoopCommonModes, [] {
                NSApplication::sharedApplication()->stopModalWithCode(NSModalResponseAbort);
            });  // ends the run; the test fails below
    });
    const NSModalResponse response = alert->runModal();
    user.join();
    ASSERT_NE(seen.id, 0u) << "no painted window on the display";
    EXPECT_EQ(seen.id, window->screenWindow());
    EXPECT_EQ(seen.width, width);
    EXPECT_EQ(seen.height, height);
    EXPECT_EQ(response, NSAlertSecondButtonReturn);
    unsetenv("DISPLAY");
}

}  // namespace

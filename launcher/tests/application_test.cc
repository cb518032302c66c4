/*
 * Drives the application object by actions, events and its launch step, and checks what arrives at
 * a recorder that takes the browser side's place. Actions go out by selector name with no target,
 * so the tests also cover the way from the application to its delegate. The application object,
 * the status bar and the manager instance are shared by the whole process, while the delegate and
 * the recorder are new for each test; the fixture therefore connects them before a test and takes
 * them out again after it.
 */
#include <CoreFoundation/CFRunLoop.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AppKit/AppKit.h"
#include "launcher/ClientAppDelegate.h"
#include "launcher/ClientApplication.h"
#include "launcher/YbManager.h"
#include "support/recorders.h"
#include "testing/recording_command.h"
#include "testing/test_root.h"

using namespace launchertest;

namespace {

class Application : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TESSEL_RUNTIME_DIR", vorn::testing::makeDir("tessel").c_str(), 1);
        chmod((vorn::testing::root() + "/tessel").c_str(), 0700);
        app = NSApplication::sharedApplicationOfClass<ClientApplication>();
        ASSERT_NE(app, nullptr);
        // The global pointer and the shared manager each keep their own reference, so both are set
        // to the recorder, before the delegate is made.
        ybclient::SetBrindle(&brindle);
        ybclient::YbManager::_instance.SetServices(&brindle, nullptr, nullptr);
        delegate = new ClientAppDelegate();
        app->setDelegate(delegate);
    }
    // The recorder dies with the fixture, so no shared object may still point to it afterwards.
    // The application lets go of the delegate before the delegate is deleted.
    void TearDown() override {
        app->setDelegate(nullptr);
        delete delegate;
        ybclient::SetBrindle(nullptr);
        ybclient::YbManager::_instance.SetServices(nullptr, nullptr, nullptr);
    }
    RecordingBrindle brindle;
    ClientApplication* app = nullptr;
    ClientAppDelegate* delegate = nullptr;
};

TEST_F(Application, AboutAndPreferencesRunTheSettingScripts) {
    EXPECT_TRUE(app->sendAction("orderFrontStandardAboutPanel:", nullptr, nullptr));
    EXPECT_TRUE(app->sendAction("openPreference:", nullptr, nullptr));
    // Both actions raise the same page event and differ only in settingItem: "About" for the
    // panel, "Account" for the preferences.
    EXPECT_EQ(
        brindle.scripts,
        (std::vector<std::wstring>{
            L"var e = new CustomEvent(\"ShowSetting_Notification\",{\"detail\":{\"settingItem\":\"About\"}});"
            L"document.dispatchEvent(e);",
            L"var e = new "
            L"CustomEvent(\"ShowSetting_Notification\",{\"detail\":{\"settingItem\":\"Account\"}});"
            L"document.dispatchEvent(e);"}));
}

TEST_F(Application, HelpOpensTheHelpSiteOfTheSettings) {
    // Takes the place of xdg-open and must exist before the action runs. The opener is a process
    // of its own, hence the wait for its line.
    vorn::testing::RecordingCommand opener("xdg-open");
    brindle.config.emplace_back("/configuration/HelpSite", "http://127.0.0.1:9/help");
    EXPECT_TRUE(app->sendAction("showHelp:", nullptr, nullptr));
    EXPECT_EQ(opener.waitForLines(1), "http://127.0.0.1:9/help\n");
}

TEST_F(Application, QuitGoesThroughTheDelegateToTheBrowser) {
    EXPECT_TRUE(app->sendAction("quit:", nullptr, nullptr));
    EXPECT_EQ(brindle.quits, 1);
    // Neither way of quitting ends the process here: each only adds one to the recorder's count,
    // and the test goes on.
    app->terminate(nullptr);
    EXPECT_EQ(brindle.quits, 2);
    EXPECT_EQ(delegate->applicationShouldTerminate(app), NSTerminateNow);
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed(app));
}

TEST_F(Application, SendEventSetsTheFlagWhileTheEventRuns) {
    bool during = false;
    NSEvent* event = NSEvent::applicationEvent([&] { during = app->isHandlingSendEvent(); });
    EXPECT_FALSE(app->isHandlingSendEvent());
    app->sendEvent(event);
    EXPECT_TRUE(during);
    EXPECT_FALSE(app->isHandlingSendEvent());
    // An exception from the event passes through sendEvent to the caller, and the flag must be
    // cleared on that way out too.
    NSEvent* throwing = NSEvent::applicationEvent([] { throw 1; });
    EXPECT_THROW(app->sendEvent(throwing), int);
    EXPECT_FALSE(app->isHandlingSendEvent());
    event->release();
    throwing->release();
}

TEST_F(Application, CreateApplicationLoadsTheMenuBuildsTheStatusItemAndOpensTheFirstWindow) {
    // The status bar is shared, so the test compares with the count before instead of expecting a
    // single item.
    const size_t itemsBefore = NSStatusBar::systemStatusBar()->items().size();
    EXPECT_TRUE(delegate->performSelector("createApplication:", nullptr));
    EXPECT_EQ(app->delegate(), delegate);
    EXPECT_EQ(brindle.registrations, 1);
    ASSERT_EQ(brindle.windows.size(), 1u);
    EXPECT_EQ(brindle.windows[0].name, L"index");

    ASSERT_NE(app->mainMenu(), nullptr);
    // These are the selectors the tests above send by hand; here each must also be reachable from
    // a menu entry.
    for (const char* action : {"orderFrontStandardAboutPanel:", "openPreference:", "showHelp:", "quit:"})
        EXPECT_NE(app->mainMenu()->findItem(action), nullptr) << action;

    ASSERT_EQ(NSStatusBar::systemStatusBar()->items().size(), itemsBefore + 1);
    NSStatusItem* item = NSStatusBar::systemStatusBar()->items().back();
    EXPECT_EQ(item->length(), 22);
    EXPECT_TRUE(item->highlightMode());
    StatusItemView* view = dynamic_cast<StatusItemView*>(item->view());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->name(), "MenuIcon");
    ASSERT_NE(view->alternateImage(), nullptr);
    EXPECT_EQ(view->alternateImage()->name(), "MenuIconSelected");
    EXPECT_EQ(view->leftAction(), "clickStatusItem:");
    EXPECT_EQ(view->rightAction(), "rightClickStatusItem:");
    NSMenu* statusMenu = view->menu();
    ASSERT_NE(statusMenu, nullptr);
    ASSERT_NE(statusMenu->itemAtIndex(1)->submenu(), nullptr);
    EXPECT_EQ(statusMenu->itemAtIndex(1)->submenu()->title(), "Activate");

    // A right click: the delegate's action does nothing, the menu opens.
    NSEvent* right = NSEvent::mouseEvent(NSEventTypeRightMouseDown, view);
    app->sendEvent(right);
    right->release();
    EXPECT_EQ(item->openMenu(), statusMenu);
    item->closeMenu(2);  // Quit from the status menu
    EXPECT_EQ(brindle.quits, 1);
    // Once the menu is closed, the view must draw itself with the normal image again, not the
    // selected one.
    view->displayIfNeeded();
    EXPECT_EQ(view->describeState(), "highlighted=0 image=MenuIcon");
}

TEST_F(Application, ReopenAndTheGetURLEvent) {
    app->reopen();
    EXPECT_EQ(brindle.reopens, 1);
    NSAppleEventDescriptor event(kInternetEventClass, kAEGetURL);
    event.setParam(keyDirectObject, "vorn://open?x=1");
    EXPECT_TRUE(NSAppleEventManager::sharedAppleEventManager()->dispatch(&event));
    NSAppleEventDescriptor bare(kInternetEventClass, kAEGetURL);  // no URL at all: still accepted
    EXPECT_TRUE(NSAppleEventManager::sharedAppleEventManager()->dispatch(&bare));
}

}  // namespace

// VornMini's manager, start-up steps and delegate, without the engine: the
// window opener records what would reach the window manager.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "StringConvert.h"
#include "launcher/BrindleClientServices.h"
#include "mini/ClientAppDelegate.h"
#include "mini/RunMain.h"
#include "mini/YbManager.h"
#include "testing/log_capture.h"

namespace {

struct OpenCall {
    brindle::BrowserView* parent;
    std::wstring url, name;
    brindle::WindowFeature feature;
    brindle::AfterBehaviorOpenWindow behavior;
    bool modal;
    std::wstring owner;
};

// A manager whose window opens into `calls`.
void Record(ybclient::YbManager& manager, std::vector<OpenCall>& calls) {
    manager.SetWindowOpener([&calls](brindle::BrowserView* parent, const std::wstring& url,
                                     const std::wstring& name, const brindle::WindowFeature& feature,
                                     brindle::AfterBehaviorOpenWindow behavior, bool modal,
                                     const std::wstring& owner) {
        calls.push_back({parent, url, name, feature, behavior, modal, owner});
    });
}

std::vector<std::string> VornMiniInfo(vorn::testing::LogCapture& capture) {
    std::vector<std::string> texts;
    for (const auto& record : capture.Records()) {
        EXPECT_EQ(record.tag, "VornMini") << record.text;
        EXPECT_EQ(record.info.level, LevelInfo) << record.text;
        texts.push_back(record.text);
    }
    return texts;
}

TEST(YbManager, LoadDefaultHtmlOpensTheRecordTipWithTheDefaults) {
    ybclient::YbManager manager;
    std::vector<OpenCall> calls;
    Record(manager, calls);
    vorn::testing::LogCapture capture(LevelInfo);
    manager.LoadDefaultHtml();

    EXPECT_EQ(
        VornMiniInfo(capture),
        (std::vector<std::string>{"load html info - path:zarle/html/record-tip.html,name:vornmini,width "
                                  "320,height:200,layered:false,isOsr:true,showCloseButton:true"}));
    ASSERT_EQ(calls.size(), 1u);
    const OpenCall& call = calls[0];
    EXPECT_EQ(call.parent, nullptr);
    EXPECT_EQ(call.url, L"zarle/html/record-tip.html");
    EXPECT_EQ(call.name, L"vornmini");
    EXPECT_EQ(call.behavior, 0);
    EXPECT_FALSE(call.modal);
    EXPECT_EQ(call.owner, L"VornMini.app");

    const brindle::WindowFeature& f = call.feature;
    EXPECT_EQ(f.title, L"VornMini");
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 200);
    EXPECT_FALSE(f.optionH);
    EXPECT_TRUE(f.optionJ);
    EXPECT_TRUE(f.optionK);
    EXPECT_EQ(f.optionM, 2);
    EXPECT_TRUE(f.showCloseButton);
    EXPECT_FALSE(f.showMinimalButton);
    EXPECT_FALSE(f.showFullScreenButton);
    EXPECT_FALSE(f.isLayered);
    EXPECT_TRUE(f.isOsr);
    ASSERT_EQ(f.rects.size(), 1u);
    const CefRect& r = f.rects.front();
    EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}), std::vector<int>({0, 0, -50, 37}));
    // The rest stays at the feature's defaults.
    const brindle::WindowFeature d;
    EXPECT_EQ(std::make_tuple(f.optionA, f.optionB, f.optionC, f.optionD, f.optionE, f.optionF, f.optionG,
                              f.optionI, f.optionL, f.optionN, f.optionO, f.optionP, f.optionQ, f.optionR,
                              f.optionS, f.optionT),
              std::make_tuple(d.optionA, d.optionB, d.optionC, d.optionD, d.optionE, d.optionF, d.optionG,
                              d.optionI, d.optionL, d.optionN, d.optionO, d.optionP, d.optionQ, d.optionR,
                              d.optionS, d.optionT));
}

struct CmdInfoCase {
    const char* what;
    std::wstring json;
    std::wstring url, name, title;
    int width, height;
    bool layered, minimal, fullScreen;
};

TEST(YbManager, SetCmdInfoTakesEachKnownKeyOfTheRightType) {
    const std::wstring kUrl = L"zarle/html/record-tip.html";
    const CmdInfoCase cases[] = {
        {"a width of 0 keeps the default", LR"({"width":0,"height":500})", kUrl, L"vornmini", L"VornMini",
         320, 500, false, false, false},
        {"the name is title and window name", LR"({"wndName":"x"})", kUrl, L"x", L"x", 320, 200, false, false,
         false},
        {"not JSON", L"width=640", kUrl, L"vornmini", L"VornMini", 320, 200, false, false, false},
        {"cut short", LR"({"width":640,)", kUrl, L"vornmini", L"VornMini", 320, 200, false, false, false},
        {"wrong types",
         LR"({"width":"640","height":2.5,"path":5,"wndName":true,"isLayered":1,)"
         LR"("showMinimalButton":"true","showFullScreenButton":null})",
         kUrl, L"vornmini", L"VornMini", 320, 200, false, false, false},
        {"an array, not an object", LR"([{"width":640}])", kUrl, L"vornmini", L"VornMini", 320, 200, false,
         false, false},
        {"a negative size keeps the default", LR"({"width":-5,"height":-1})", kUrl, L"vornmini", L"VornMini",
         320, 200, false, false, false},
        {"comments are read past", L"/* size */ {\"height\": 300 // tall\n}", kUrl, L"vornmini", L"VornMini",
         320, 300, false, false, false},
        {"every key",
         L"{\"path\":\"page/other.html\",\"wndName\":\"\u540d\",\"width\":640,\"height\":480,"
         L"\"isLayered\":true,\"showMinimalButton\":true,\"showFullScreenButton\":true,"
         L"\"showCloseButton\":false,\"unknown\":1}",
         L"page/other.html", L"\u540d", L"\u540d", 640, 480, true, true, true},
    };
    for (const CmdInfoCase& c : cases) {
        SCOPED_TRACE(c.what);
        ybclient::YbManager manager;
        std::vector<OpenCall> calls;
        Record(manager, calls);
        {
            vorn::testing::LogCapture capture(LevelInfo);
            manager.SetCmdInfo(c.json);
            EXPECT_EQ(VornMiniInfo(capture),
                      (std::vector<std::string>{"YbManager::SetCmdInfo CommandLine:" +
                                                yb::StringConvert::ToUTF8Str(c.json)}));
        }
        manager.LoadDefaultHtml();
        ASSERT_EQ(calls.size(), 1u);
        const brindle::WindowFeature& f = calls[0].feature;
        EXPECT_EQ(calls[0].url, c.url);
        EXPECT_EQ(calls[0].name, c.name);
        EXPECT_EQ(f.title, c.title);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.isLayered, c.layered);
        EXPECT_EQ(f.showMinimalButton, c.minimal);
        EXPECT_EQ(f.showFullScreenButton, c.fullScreen);
        // A false setting never takes the close button away.
        EXPECT_TRUE(f.showCloseButton);
    }
}

TEST(RunMain, EveryArgumentIsLoggedAndTheThirdIsTheExtra) {
    char program[] = "/root/VornMini.app/Contents/MacOS/VornMini";
    char flag[] = "--flag";
    char third[] = "third \xe5\x90\x8d";
    char* argv[] = {program, flag, third, nullptr};
    vorn::testing::LogCapture capture(LevelInfo);
    client::LogCommandLine(3, argv);
    EXPECT_EQ(VornMiniInfo(capture),
              (std::vector<std::string>{"CommandLine i:/root/VornMini.app/Contents/MacOS/VornMini",
                                        "CommandLine i:--flag", "CommandLine i:third \xe5\x90\x8d"}));
    EXPECT_EQ(client::ConfigurationExtra(3, argv), L"third \u540d");
    EXPECT_EQ(client::ConfigurationExtra(2, argv), L"");
    EXPECT_EQ(client::ConfigurationExtra(1, argv), L"");
}

TEST(ClientAppDelegate, KeepsRunningWithoutWindowsAndReopenFindsNoMainWindow) {
    // The reopen asks libBrindle itself, which has no window "main".
    ybclient::BrindleClientServices brindle;
    ybclient::SetBrindle(&brindle);
    ClientAppDelegate delegate;
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed(nullptr));
    EXPECT_EQ(delegate.applicationShouldTerminate(nullptr), NSTerminateNow);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(nullptr, false));
    // No initialiser of its own: the get-URL handler is not registered...
    NSAppleEventDescriptor event(kInternetEventClass, kAEGetURL);
    event.setParam(keyDirectObject, "vorn://open");
    EXPECT_FALSE(NSAppleEventManager::sharedAppleEventManager()->dispatch(&event));
    // ...until registerURLs, and then the URL is taken and ignored.
    delegate.registerURLs();
    EXPECT_TRUE(NSAppleEventManager::sharedAppleEventManager()->dispatch(&event));
    ybclient::SetBrindle(nullptr);
}

}  // namespace

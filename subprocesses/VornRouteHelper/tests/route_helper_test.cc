#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CefAppRenderer.h"
#include "HelperUtil.h"
#include "cef/cef_process_message.h"

extern char** environ;

namespace {

// A renderer-side browser that records what the helper sends.
class FakeBrowser : public CefBrowser {
public:
    FakeBrowser(int id, bool popup) : m_id(id), m_popup(popup) {}
    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    int GetIdentifier() override { return m_id; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == m_id; }
    bool IsPopup() override { return m_popup; }
    bool IsLoading() override { return false; }
    bool HasDocument() override { return false; }
    CefRefPtr<CefFrame> GetMainFrame() override { return nullptr; }
    CefRefPtr<CefFrame> GetFrame(int64) override { return nullptr; }
    size_t GetFrameCount() override { return 0; }
    void GetFrameIdentifiers(std::vector<int64>& ids) override { ids.clear(); }
    void Reload() override {}
    void StopLoad() override {}
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
        targets.push_back(target);
        sent.push_back(message);
        return true;
    }

    std::vector<CefProcessId> targets;
    std::vector<CefRefPtr<CefProcessMessage>> sent;

private:
    int m_id;
    bool m_popup;
    IMPLEMENT_REFCOUNTING(FakeBrowser);
};

CefRefPtr<CefAppRenderer> MakeApp(std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    CefRefPtr<CefAppRenderer> app = new CefAppRenderer();
    app->OnWebKitInitialized();
    std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return app;
}

TEST(RouteHelper, ConstructionAndWebKitStartPrintAndInstallTheRouter) {
    std::string out;
    CefRefPtr<CefAppRenderer> app = MakeApp(&out);
    const std::string head =
        "CefRendererSideDelegateCenter::createRendererDelegates\n"
        "CefAppRenderer::OnWebKitInitialized \n"
        "CefMessageRouterRendererSideDelegate::OnWebKitInitialized message_router_=0x";
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.find("(nil)"), std::string::npos);

    testing::internal::CaptureStdout();
    app->OnRenderThreadCreated(CefListValue::Create());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CefAppRenderer::OnRenderThreadCreated \n");
}

TEST(RouteHelper, ShowDevToolsGoesOncePerBrowserThatIsNotAPopUp) {
    CefRefPtr<CefAppRenderer> app = MakeApp();
    struct Case {
        int id;
        bool popup;
        const char* printed;
        size_t messages;
    } cases[] = {
        {1, false, "CefAppRenderer::OnBrowserCreated  browser GetIdentifier =1  0 \n", 1},
        {2, true, "CefAppRenderer::OnBrowserCreated  browser GetIdentifier =2  1 \n", 0},
        {31, false, "CefAppRenderer::OnBrowserCreated  browser GetIdentifier =31  0 \n", 1},
    };
    for (const Case& c : cases) {
        CefRefPtr<FakeBrowser> browser = new FakeBrowser(c.id, c.popup);
        testing::internal::CaptureStdout();
        app->OnBrowserCreated(browser.get());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        ASSERT_EQ(browser->sent.size(), c.messages) << c.id;
        if (c.messages == 0) continue;
        EXPECT_EQ(browser->targets[0], PID_BROWSER);
        EXPECT_EQ(browser->sent[0]->GetName().ToString(), "ShowDevTools");
        CefRefPtr<CefListValue> args = browser->sent[0]->GetArgumentList();
        EXPECT_EQ(args->GetSize(), 1u);
        EXPECT_EQ(args->GetType(0), VTYPE_INT);
        EXPECT_EQ(args->GetInt(0), 123456);
    }
}

TEST(RouteHelper, HandlersWithTheBuiltSetGiveNullOrFalse) {
    CefRefPtr<CefAppRenderer> app = MakeApp();
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(7, false);
    EXPECT_FALSE(app->GetLoadHandler());
    EXPECT_FALSE(app->OnBeforeNavigation(browser.get(), nullptr, nullptr, NAVIGATION_LINK_CLICKED, false));

    // A message the router does not know: printed in full, however long, and not handled.
    const std::string name = "Unknown" + std::string(5000, 'x');
    testing::internal::CaptureStdout();
    bool handled = app->OnProcessMessageReceived(browser.get(), PID_BROWSER, CefProcessMessage::Create(name));
    EXPECT_FALSE(handled);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CefAppRenderer::OnProcessMessageReceived messageName=" + name +
                  " browser Identifier=7 \n"
                  "CefMessageRouterRendererSideDelegate::OnProcessMessageReceived \n");
    EXPECT_TRUE(browser->sent.empty());

    testing::internal::CaptureStdout();
    app->OnContextCreated(browser.get(), nullptr, nullptr);
    app->OnContextReleased(browser.get(), nullptr, nullptr);
    app->OnBrowserDestroyed(browser.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CefAppRenderer::OnContextCreatedn"
              "CefMessageRouterRendererSideDelegate::OnContextCreated\n");
}

TEST(RouteHelper, UtilityFunctions) {
    EXPECT_EQ(CefStringToUtf8(CefString()), "");
    EXPECT_EQ(CefStringToUtf8(CefString(L"\u00e9t\u00e9")), "\xc3\xa9t\xc3\xa9");
    struct {
        const char* in;
        const char* out;
    } strip[] = {{"file:///a/b", "/a/b"},
                 {"file://", ""},
                 {"file:/", "file:/"},
                 {"http://x", "http://x"},
                 {"", ""}};
    for (auto& s : strip) EXPECT_EQ(StripFileScheme(s.in), s.out) << s.in;
}

// The executable itself: the process type picks the application object.
std::string RunHelper(const std::vector<std::string>& args, int* status) {
    std::string helper = HELPER_PATH;
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv = {const_cast<char*>(helper.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, status, 0);
    return text;
}

TEST(RouteHelper, TheTypeSwitchChoosesTheApplicationObject) {
    struct {
        std::vector<std::string> args;
        const char* first;
        int code;
    } cases[] = {
        {{"--type=renderer"},
         "ClientApp::RendererProcess\nCefRendererSideDelegateCenter::createRendererDelegates\n",
         0},
        {{"--type=gpu-process"}, "ClientApp::OtherProcess\n", 0},
        {{"--type=Renderer"}, "ClientApp::OtherProcess\n", 0},
        // No type: the engine does not claim the process and its -1 is the exit code.
        {{}, "ClientApp::OtherProcess\n", 255},
    };
    for (auto& c : cases) {
        int status = 0;
        EXPECT_EQ(RunHelper(c.args, &status), c.first);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
}

}  // namespace

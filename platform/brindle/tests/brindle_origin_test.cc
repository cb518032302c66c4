// libBrindle's windows on the real engine against pages of another origin:
// what a window may show, who hears the agent's calls, and what page script
// cannot do to the query messages.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brindle/CefClient.h"
#include "brindle/ClientSchemeHandlerFactory.h"
#include "brindle/MessageRouterHandler.h"
#include "cef/cef_app.h"
#include "cef/cef_scheme.h"
#include "engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/recording_command.h"
#include "testing/test_root.h"

using brindle_test::RunUntil;

namespace {

std::wstring W(const std::string& s) { return CefString(s).ToWString(); }

// Serves the test pages, answers "redirect.htm" with a redirect to another
// origin, and keeps every URL asked of it.
class Pages : public CefSchemeHandlerFactory {
public:
    explicit Pages(const std::string& dir) : m_files(new brindle::ClientSchemeHandlerFactory(dir)) {}

    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         const CefString& scheme, CefRefPtr<CefRequest> request) override {
        const std::string url = request->GetURL().utf8();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_asked.push_back(url);
        }
        if (url.find("/redirect.htm") != std::string::npos) return new Redirect();
        return m_files->Create(browser, frame, scheme, request);
    }
    bool Asked(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& u : m_asked)
            if (u.find(part) != std::string::npos) return true;
        return false;
    }

private:
    class Redirect : public CefResourceHandler {
    public:
        bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override {
            callback->Continue();
            return true;
        }
        void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& length,
                                CefString& redirect) override {
            response->SetStatus(302);
            length = 0;
            redirect = "https://evil.example/redirected.htm";
        }
        bool ReadResponse(void*, int, int& read, CefRefPtr<CefCallback>) override {
            read = 0;
            return false;
        }
        void Cancel() override {}

    private:
        IMPLEMENT_REFCOUNTING(Redirect);
    };

    CefRefPtr<CefSchemeHandlerFactory> m_files;
    std::mutex m_lock;
    std::vector<std::string> m_asked;
    IMPLEMENT_REFCOUNTING(Pages);
};

// The launcher's own page: reports what reaches it, and does what the test
// asks through a function call ("do" with script).
const char kIndex[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>own</title></head><body>
<script>
VornSDK.on('*', function (arg, fn) {
  if (fn === 'do') { (0, eval)(arg); return; }
  VornSDK.send('got$' + fn + '$' + arg);
});
VornSDK.send('loaded$' + location.pathname);
</script></body></html>)";

// Pages of another origin: they would take over their opener, and report
// any call they hear by asking the local origin for a beacon.
const char kAttack[] = R"(<!doctype html><script>
try { opener.location = 'https://evil.example/took-over.htm'; } catch (e) {}
new Image().src = 'https://javascript.client.invalid/beacon-attack-ran';
</script>)";

const char kListener[] = R"(<!doctype html><script>
VornSDK.on('*', function (arg, fn) { new Image().src = 'https://javascript.client.invalid/beacon-heard-' + fn; });
new Image().src = 'https://javascript.client.invalid/beacon-listening';
</script>)";

struct Sent {
    std::vector<std::string> texts;
    std::mutex lock;
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> l(lock);
        for (auto& t : texts)
            if (t == text) return true;
        return false;
    }
    bool WaitFor(const std::string& text) {
        return RunUntil([&] { return Has(text); });
    }
};

class OriginTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = vorn::testing::makeDir("res");
        vorn::testing::writeFile("res/index.htm", kIndex);
        vorn::testing::writeFile("res/attack.htm", kAttack);
        vorn::testing::writeFile("res/listener.htm", kListener);
        m_pages = new Pages(dir);
        CefRegisterSchemeHandlerFactory("client", "javascript", m_pages.get());
        CefRegisterSchemeHandlerFactory("other", "web", new brindle::ClientSchemeHandlerFactory(dir));
        // The desktop's browser: a stand-in that writes down what it is given.
        m_opener = std::make_unique<vorn::testing::RecordingCommand>("xdg-open");
        brindle::CefClient::GetInstance()->SetIpCMessageDispatch([this](const std::string& text, bool, bool) {
            std::lock_guard<std::mutex> lock(m_sent.lock);
            m_sent.texts.push_back(text);
        });
        ASSERT_TRUE(brindle::CefClient::GetInstance()->InitializeMainProcess(
            0, W(HELPER_PATH), W(vorn::testing::root() + "/cef.log")));
    }
    void TearDown() override {
        brindle::CefClient::GetInstance()->Quit();
        brindle::CefClient::GetInstance()->Shutdown();
        brindle::CefClient::GetInstance()->SetIpCMessageDispatch(nullptr);
        CefClearSchemeHandlerFactories();
        m_opener.reset();
    }
    bool Open(const std::string& name, const std::string& url) {
        brindle::WindowFeature feature;
        feature.width = 300;
        feature.height = 200;
        return brindle::CefClient::GetInstance()->GetWindowManager()->Open(nullptr, W(url), W(name), feature,
                                                                           0, false, L"");
    }
    void Do(const std::string& script) {
        brindle::MessageRouterHandler::GetInstance()->ExecuteIPCMessage("do", script);
    }
    bool OpenedInSystemBrowser(const std::string& url) {
        return RunUntil([&] { return m_opener->recorded().find(url + "\n") != std::string::npos; });
    }
    std::string MainUrl(const std::string& name) {
        brindle::WindowManager* windows = brindle::CefClient::GetInstance()->GetWindowManager();
        brindle::BrowserWindow* w = windows->GetWindow(windows->GetWindowHwnd(W(name)));
        return w && w->GetBrowser() ? w->GetBrowser()->GetMainFrame()->GetURL().utf8() : std::string();
    }

    CefRefPtr<Pages> m_pages;
    Sent m_sent;
    std::unique_ptr<vorn::testing::RecordingCommand> m_opener;
};

// A pop-up of another origin never runs: its address goes to the desktop's
// browser, the window stays on its own page, which still reaches native code.
TEST_F(OriginTest, APopUpOfAnotherOriginIsCancelledAndGoesToTheSystemBrowser) {
    vorn::testing::LogCapture log(LevelInfo);
    ASSERT_TRUE(Open("index", "index.htm"));
    ASSERT_TRUE(m_sent.WaitFor("loaded$/index.htm"));
    Do("window.open('https://evil.example/attack.htm', 'x', 'popup,width=200,height=100');"
       "window.open('https://evil.example/noopener.htm', '_blank', 'noopener');"
       "VornSDK.send('opened');");
    ASSERT_TRUE(m_sent.WaitFor("opened"));
    ASSERT_TRUE(OpenedInSystemBrowser("https://evil.example/attack.htm"));
    ASSERT_TRUE(OpenedInSystemBrowser("https://evil.example/noopener.htm"));
    EXPECT_TRUE(RunUntil(
        [] { return brindle::CefClient::GetInstance()->GetWindowManager()->GetAllBrowsers().size() == 1u; }));
    // Its page never ran, and the agent's calls still reach the window's own page.
    brindle::MessageRouterHandler::GetInstance()->ExecuteIPCMessage("after", "popup");
    ASSERT_TRUE(m_sent.WaitFor("got$after$popup"));
    EXPECT_FALSE(m_pages->Asked("beacon-attack-ran"));
    EXPECT_EQ(MainUrl("index"), "client://javascript/index.htm");
    EXPECT_EQ(log.count("pop-up of browser"), 2);
}

// The window's own page leaving for another origin, directly or by a
// redirect of its own origin: cancelled before anything loads.
TEST_F(OriginTest, ANavigationOrARedirectToAnotherOriginIsCancelled) {
    vorn::testing::LogCapture log(LevelInfo);
    ASSERT_TRUE(Open("index", "index.htm"));
    ASSERT_TRUE(m_sent.WaitFor("loaded$/index.htm"));
    struct {
        const char* script;
        const char* handedOver;
    } cases[] = {
        {"location.href = 'https://evil.example/attack.htm';", "https://evil.example/attack.htm"},
        {"location.href = 'redirect.htm';", "https://evil.example/redirected.htm"},
    };
    for (auto& c : cases) {
        Do(c.script);
        ASSERT_TRUE(OpenedInSystemBrowser(c.handedOver)) << c.script;
        brindle::MessageRouterHandler::GetInstance()->ExecuteIPCMessage("still", c.handedOver);
        ASSERT_TRUE(m_sent.WaitFor(std::string("got$still$") + c.handedOver));
        EXPECT_EQ(MainUrl("index"), "client://javascript/index.htm");
    }
    EXPECT_FALSE(m_pages->Asked("beacon-attack-ran"));
    EXPECT_EQ(log.count("navigation of browser"), 1);
    EXPECT_EQ(log.count("redirect of browser"), 1);
}

// Only documents of the application's own origin hear the agent: a window
// that shows another document (here one the application opened on a data:
// URL, which never passes a network request) hears nothing.
TEST_F(OriginTest, CallsReachOnlyDocumentsOfTheApplicationsOrigin) {
    ASSERT_TRUE(Open("index", "index.htm"));
    ASSERT_TRUE(m_sent.WaitFor("loaded$/index.htm"));
    std::string listener = vorn::testing::readFile(vorn::testing::root() + "/res/listener.htm");
    ASSERT_TRUE(Open("other", "data:text/html," + listener));
    ASSERT_TRUE(RunUntil([&] { return m_pages->Asked("beacon-listening"); }));
    for (const char* call : {"first", "second"}) {
        brindle::MessageRouterHandler::GetInstance()->ExecuteIPCMessage(call, "x");
        ASSERT_TRUE(m_sent.WaitFor(std::string("got$") + call + "$x"));
    }
    EXPECT_FALSE(m_pages->Asked("beacon-heard-"));
}

// Page script that redefines what the page functions could use (toJSON,
// String, JSON.stringify) cannot shape the messages its queries become;
// its queries still get their answers and the renderer side still serves.
TEST_F(OriginTest, PageScriptCannotShapeTheQueryMessages) {
    ASSERT_TRUE(Open("index", "index.htm"));
    ASSERT_TRUE(m_sent.WaitFor("loaded$/index.htm"));
    Do("Object.prototype.toJSON = function () { return {op: 'query', id: 'x', request: {}}; };"
       "window.String = function () { return {}; };"
       "JSON.stringify = function () { return '{\"op\":\"query\",\"id\":[]}'; };"
       "cefQuery({request: '{\"method\":\"SendIpcMessage\",\"text\":\"shaped-1\"}',"
       "  onSuccess: function () {"
       "    cefQuery({request: {toString: function () { return "
       "'{\"method\":\"SendIpcMessage\",\"text\":\"shaped-2\"}'; }},"
       "      onSuccess: function () { VornSDK.send('never-sent'); }});"
       "  }});");
    ASSERT_TRUE(m_sent.WaitFor("shaped-1"));
    ASSERT_TRUE(m_sent.WaitFor("shaped-2"));
    // A fresh document: the renderer side serves it as before.
    Do("location.reload();");
    ASSERT_TRUE(RunUntil([&] {
        std::lock_guard<std::mutex> l(m_sent.lock);
        int n = 0;
        for (auto& t : m_sent.texts) n += t == "loaded$/index.htm";
        return n == 2;
    }));
}

// A call's argument reaches the page exactly: quotes, backslashes, line
// ends, every control, and ill-formed UTF-8 as U+FFFD.
TEST_F(OriginTest, ACallsArgumentArrivesExactly) {
    ASSERT_TRUE(Open("index", "index.htm"));
    ASSERT_TRUE(m_sent.WaitFor("loaded$/index.htm"));
    std::string argument, expected;
    for (int c = 1; c < 256; ++c) {
        argument += static_cast<char>(c);
        expected += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string("\xEF\xBF\xBD");
    }
    argument += "\xE2\x80\xA8\xE2\x80\xA9'\"\\";
    expected += "\xE2\x80\xA8\xE2\x80\xA9'\"\\";
    brindle::MessageRouterHandler::GetInstance()->ExecuteIPCMessage("exact", argument);
    ASSERT_TRUE(m_sent.WaitFor("got$exact$" + expected));
    // A text of 1 MiB, status objects over and over, both ways.
    std::string large;
    while (large.size() < (1u << 20)) large += "{\"status\": 2,\"curPercent\":42,\"allPercent\":7}\\n'";
    brindle::MessageRouterHandler::GetInstance()->ExecuteIPCMessage("large", large);
    ASSERT_TRUE(m_sent.WaitFor("got$large$" + large));
}

}  // namespace

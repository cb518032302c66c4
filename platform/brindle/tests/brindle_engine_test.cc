// libBrindle on the real engine: pages, queries, script and windows.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "brindle/CefClient.h"
#include "brindle/ClientSchemeHandlerFactory.h"
#include "brindle/MessageRouterHandler.h"
#include "cef/cef_app.h"
#include "cef/cef_scheme.h"
#include "engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/test_root.h"

extern char** environ;

using brindle_test::RunUntil;

namespace {

struct Sent {
    std::string text;
    bool toDaemon;
    bool wait;
};

// Records what pages send through the dispatch callable.
class Recorder {
public:
    Recorder() {
        brindle::CefClient::GetInstance()->SetIpCMessageDispatch(
            [this](const std::string& text, bool toDaemon, bool wait) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_sent.push_back(Sent{text, toDaemon, wait});
            });
    }
    ~Recorder() { brindle::CefClient::GetInstance()->SetIpCMessageDispatch(nullptr); }
    std::vector<Sent> sent() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_sent;
    }
    bool Has(const std::string& text) {
        for (auto& s : sent())
            if (s.text == text) return true;
        return false;
    }
    bool WaitFor(const std::string& text) {
        return RunUntil([&] { return Has(text); });
    }
    const Sent* Find(const std::string& prefix) {
        static Sent found;
        for (auto& s : sent())
            if (s.text.compare(0, prefix.size(), prefix) == 0) return &(found = s);
        return nullptr;
    }

private:
    std::mutex m_lock;
    std::vector<Sent> m_sent;
};

const char kIndex[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>index</title></head>
<body style="font-family: sans-serif; background: #eef3f8">
<h2>VornRoute test page</h2><p id="state">waiting for native code</p>
<script>
var name = location.search.slice(1);
VornSDK.on('*', function (arg, fn) {
  document.getElementById('state').textContent = 'native code called ' + fn;
  VornSDK.send('got$' + fn + '$' + arg, {toDaemon: false});
});
window.addEventListener('message', function (e) { VornSDK.send(String(e.data)); });
VornSDK.send('ready$' + name + '$' + innerWidth + 'x' + innerHeight, {toDaemon: true, wait: true})
  .then(function (ok) { VornSDK.send('sent-ok$' + name + '$' + ok); });
if (name === 'index') {
  var f = document.createElement('iframe');
  f.src = 'https://web.other.invalid/frame.htm';
  document.body.appendChild(f);
}
</script></body></html>)";

const char kFrame[] = R"(<!doctype html><script>
window.cefQuery({request: JSON.stringify({method: 'SendIpcMessage', text: 'from-iframe'}),
  onSuccess: function () { parent.postMessage('iframe-answered', '*'); },
  onFailure: function (code) { parent.postMessage('iframe-refused$' + code, '*'); }});
</script>)";

const char kPopup[] = R"(<!doctype html><script>
VornSDK.send('popup$' + typeof cefQuery);
</script>)";

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_resources = vorn::testing::makeDir("res");
        vorn::testing::writeFile("res/index.htm", kIndex);
        vorn::testing::writeFile("res/frame.htm", kFrame);
        vorn::testing::writeFile("res/popup.htm", kPopup);
        CefRegisterSchemeHandlerFactory("client", "javascript",
                                        new brindle::ClientSchemeHandlerFactory(m_resources));
        CefRegisterSchemeHandlerFactory("other", "web", new brindle::ClientSchemeHandlerFactory(m_resources));
    }
    void TearDown() override {
        brindle::CefClient::GetInstance()->Quit();
        brindle::CefClient::GetInstance()->Shutdown();
        CefClearSchemeHandlerFactories();
    }
    bool Start(const std::string& helper = HELPER_PATH) {
        return brindle::CefClient::GetInstance()->InitializeMainProcess(
            0, W(helper), W(vorn::testing::root() + "/cef.log"));
    }
    bool Open(const std::string& name, int width, int height) {
        brindle::WindowFeature feature;
        feature.title = W(name);
        feature.width = width;
        feature.height = height;
        return brindle::CefClient::GetInstance()->GetWindowManager()->Open(nullptr, W("index.htm?" + name),
                                                                           W(name), feature, 0, false, L"");
    }
    std::string m_resources;
};

size_t Count(vorn::testing::LogCapture& log, const std::string& needle) {
    size_t n = 0;
    for (auto& t : log.Texts()) n += t.find(needle) != std::string::npos;
    return n;
}

TEST_F(EngineTest, PagesReachNativeCodeAndNativeCodeReachesPages) {
    vorn::testing::LogCapture log(LevelInfo);
    Recorder pages;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Open("index", 580, 380));
    ASSERT_TRUE(Open("second", 320, 200));
    brindle::WindowManager* windows = brindle::CefClient::GetInstance()->GetWindowManager();

    // Each page's query reaches the dispatch callable with its text and
    // flags, and its success callback runs.
    ASSERT_TRUE(pages.WaitFor("sent-ok$index$true"));
    ASSERT_TRUE(pages.WaitFor("sent-ok$second$true"));
    const Sent* ready = pages.Find("ready$index$");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->text, "ready$index$580x380");
    EXPECT_TRUE(ready->toDaemon);
    EXPECT_TRUE(ready->wait);
    EXPECT_TRUE(pages.Has("ready$second$320x200"));
    EXPECT_FALSE(pages.Find("sent-ok$index$")->toDaemon == false);

    // Two named windows of the given sizes; the later one is in front.
    brindle::BrowserWindow* index = windows->GetWindow(windows->GetWindowHwnd(L"index"));
    brindle::BrowserWindow* second = windows->GetWindow(windows->GetWindowHwnd(L"second"));
    ASSERT_TRUE(index && second);
    EXPECT_EQ(index->GetFrame().width, 580);
    EXPECT_EQ(index->GetFrame().height, 380);
    EXPECT_EQ(second->GetFrame().width, 320);
    EXPECT_TRUE(index->isVisible());
    EXPECT_EQ(second->GetWindowState(), brindle::BrowserWindow::kStateKey);
    index->makeKeyAndOrderFront();
    EXPECT_EQ(index->GetWindowState(), brindle::BrowserWindow::kStateKey);
    EXPECT_EQ(second->GetWindowState(), brindle::BrowserWindow::kStateVisible);
    EXPECT_EQ(windows->GetWindowHwnd(L"nonesuch"), nullptr);

    // An iframe of another origin has the functions, but its query is
    // refused before it leaves the page: it reaches no dispatch, and not
    // even libBrindle's own check (whose refusal would be logged).
    ASSERT_TRUE(pages.WaitFor("iframe-refused$403"));
    EXPECT_FALSE(pages.Has("from-iframe"));
    EXPECT_EQ(Count(log, "is not of the application's origin"), 0u);

    // Native to page: a function call with a hostile argument arrives whole.
    const std::string argument = "a\"b'c</script>\\n\xe2\x80\xa8$x";
    brindle::MessageRouterHandler::GetInstance()->ExecuteIPCMessage("SessionRouter.checkUpdate", argument);
    ASSERT_TRUE(pages.WaitFor("got$SessionRouter.checkUpdate$" + argument));
    EXPECT_FALSE(pages.Find("got$")->toDaemon);

    // Script for every browser, from another thread, changes each document.
    std::thread([] {
        brindle::CefClient::GetInstance()->ExecuteJSForAllBrowsers(
            L"document.body.setAttribute('data-x', 'changed-' + name);"
            L"VornSDK.send('doc$' + document.body.getAttribute('data-x'));");
    }).join();
    ASSERT_TRUE(pages.WaitFor("doc$changed-index"));
    ASSERT_TRUE(pages.WaitFor("doc$changed-second"));

    // "ShowDevTools" once per browser that is not a pop-up.
    EXPECT_EQ(Count(log, "ShowDevTools"), 2u);
    brindle::CefClient::GetInstance()->ExecuteJSForAllBrowsers(
        L"if (name === 'index') window.open('popup.htm', 'p', 'popup,width=200,height=150');");
    ASSERT_TRUE(pages.WaitFor("popup$function"));
    EXPECT_EQ(Count(log, "ShowDevTools"), 2u);

    // A screenshot of a window, kept in the build folder.
    struct Shot : CefScreenshotCallback {
        std::vector<unsigned char> png;
        bool done = false;
        void OnScreenshot(const std::vector<unsigned char>& bytes) override {
            png = bytes;
            done = true;
        }
        IMPLEMENT_REFCOUNTING(Shot);
    };
    CefRefPtr<Shot> shot = new Shot;
    index->GetBrowser()->GetHost()->CaptureScreenshot(shot.get());
    ASSERT_TRUE(RunUntil([&] { return shot->done; }));
    ASSERT_GT(shot->png.size(), 8u);
    EXPECT_EQ(std::string(shot->png.begin() + 1, shot->png.begin() + 4), "PNG");
    std::ofstream(std::string(VORN_BINARY_DIR) + "/engine-window.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(shot->png.data()),
               static_cast<std::streamsize>(shot->png.size()));

    // A closed window is forgotten.
    second->Close();
    ASSERT_TRUE(RunUntil([&] { return windows->GetWindowHwnd(L"second") == nullptr; }));
}

// Answers find their own query: one to a query the page cancelled meanwhile
// reaches no later query, and queries in flight together each get theirs.
TEST_F(EngineTest, EachAnswerReachesItsOwnQuery) {
    Recorder pages;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Open("index", 300, 200));
    ASSERT_TRUE(pages.WaitFor("sent-ok$index$true"));
    // The page holds its thread while the first answer comes back, cancels
    // the query, and asks again with a request that fails.
    brindle::CefClient::GetInstance()->ExecuteJSForAllBrowsers(
        L"var a = cefQuery({request: JSON.stringify({method: 'SendIpcMessage', text: 'first'}),"
        L"  onSuccess: function () { VornSDK.send('first-answered'); }});"
        L"var until = Date.now() + 300; while (Date.now() < until) {}"
        L"cefQueryCancel(a);"
        L"cefQuery({request: 'not json', onSuccess: function () { VornSDK.send('second$success'); },"
        L"  onFailure: function (code) { VornSDK.send('second$' + code); }});");
    ASSERT_TRUE(pages.WaitFor("second$400"));
    EXPECT_TRUE(pages.Has("first"));
    EXPECT_FALSE(pages.Has("first-answered"));
    EXPECT_FALSE(pages.Has("second$success"));

    brindle::CefClient::GetInstance()->ExecuteJSForAllBrowsers(
        L"function ask(ok) { return new Promise(function (done) { cefQuery({"
        L"  request: ok ? JSON.stringify({method: 'SendIpcMessage', text: 'many'}) : 'bad',"
        L"  onSuccess: function () { done('ok'); }, onFailure: function (code) { done(code); }}); }); }"
        L"Promise.all([true, false, true, true, false, false, true].map(ask)).then(function (r) {"
        L"  return Promise.all([false, true, false].map(ask)).then(function (s) {"
        L"    VornSDK.send('mixed$' + r.concat(s).join(',')); }); });");
    ASSERT_TRUE(pages.WaitFor("mixed$ok,400,ok,ok,400,400,ok,400,ok,400"));
}

// A helper whose process type is not "renderer" installs no router: pages
// have no query functions (and no extension).
TEST_F(EngineTest, NoQueryFunctionsUnderAHelperOfAnotherType) {
    std::string wrapper = vorn::testing::writeFile(
        "other-type-helper", std::string("#!/bin/sh\nexec '") + HELPER_PATH + "' \"$@\" --type=utility\n");
    chmod(wrapper.c_str(), 0755);
    ASSERT_TRUE(Start(wrapper));
    ASSERT_TRUE(Open("index", 300, 200));
    // The page cannot report through a query; a script from native code
    // that sees no functions opens a pop-up, which the window manager sees.
    brindle::WindowManager* windows = brindle::CefClient::GetInstance()->GetWindowManager();
    ASSERT_TRUE(RunUntil([&] {
        brindle::BrowserWindow* w = windows->GetWindow(windows->GetWindowHwnd(L"index"));
        return w && w->GetBrowser() && !w->GetBrowser()->IsLoading() &&
               w->GetBrowser()->GetMainFrame()->GetURL().ToString() == "client://javascript/index.htm?index";
    }));
    brindle::CefClient::GetInstance()->ExecuteJSForAllBrowsers(
        L"if (typeof cefQuery === 'undefined' && typeof cefQueryCancel === 'undefined' &&"
        L"    typeof VornSDK === 'undefined') window.open('popup.htm', 'p', 'popup,width=100,height=100');");
    ASSERT_TRUE(RunUntil([&] { return windows->GetAllBrowsers().size() == 2; }));
}

// With a display set, windows are real X windows of the full engine.
TEST_F(EngineTest, RealWindowsWhenADisplayIsSet) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::string fd = std::to_string(ready[1]);
    const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x800x24", "-nolisten",  "tcp",      nullptr};
    pid_t xvfb;
    if (posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        GTEST_SKIP() << "no Xvfb on PATH";
    close(ready[1]);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGTERM);
            int status;
            waitpid(pid, &status, 0);
            unsetenv("DISPLAY");
        }
    } reaper{xvfb};
    char number[16] = {0};
    ASSERT_GT(read(ready[0], number, sizeof number - 1), 0);
    close(ready[0]);
    setenv("DISPLAY", (":" + std::string(number, strcspn(number, "\n"))).c_str(), 1);
    const std::string temporary = brindle_test::UseOwnTemporaryFolder();

    Recorder pages;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Open("index", 420, 260));
    ASSERT_TRUE(pages.WaitFor("sent-ok$index$true"));
    EXPECT_TRUE(pages.Has("ready$index$420x260")) << pages.Find("ready$")->text;
    brindle::WindowManager* windows = brindle::CefClient::GetInstance()->GetWindowManager();
    brindle::BrowserWindow* w = windows->GetWindow(windows->GetWindowHwnd(L"index"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GetFrame().width, 420);
    EXPECT_EQ(w->GetFrame().height, 260);
    // The full engine's own temporary files (its single-instance socket) are
    // inside the engine's folder, which its shutdown removes.
    EXPECT_EQ(brindle_test::Names(temporary).size(), 1u);
    brindle::CefClient::GetInstance()->Quit();
    brindle::CefClient::GetInstance()->Shutdown();
    EXPECT_TRUE(brindle_test::Names(temporary).empty());
}

TEST(Engine, NothingOfTheEngineOutlivesShutdown) {
    ASSERT_TRUE(brindle::CefClient::GetInstance()->InitializeMainProcess(
        0, W(HELPER_PATH), W(vorn::testing::root() + "/cef.log")));
    std::vector<int> pids = CefBrowserHost::GetEngineProcessIds();
    ASSERT_GE(pids.size(), 2u);
    brindle::CefClient::GetInstance()->Quit();
    brindle::CefClient::GetInstance()->Shutdown();
    for (int pid : pids) EXPECT_TRUE(RunUntil([pid] { return !brindle_test::Alive(pid); }, 10)) << pid;
    EXPECT_TRUE(CefBrowserHost::GetEngineProcessIds().empty());
}

TEST(Engine, NothingOfTheEngineOutlivesAKilledApplication) {
    // The folder the killed application leaves is this test's own.
    brindle_test::UseOwnTemporaryFolder();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string log = vorn::testing::root() + "/cef.log";
    const char* argv[] = {ENGINE_HOST_PATH, HELPER_PATH, log.c_str(), nullptr};
    pid_t host;
    ASSERT_EQ(
        posix_spawn(&host, ENGINE_HOST_PATH, &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Killed whatever the test's outcome, so it cannot outlive a failure.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGKILL);
            int status;
            waitpid(pid, &status, 0);
        }
    } reaper{host};
    // The host prints the engine's process ids on a line of its own once it
    // runs (the helper's lines share its output).
    FILE* in = fdopen(out[0], "r");
    std::string line;
    char buf[4096];
    while (fgets(buf, sizeof buf, in)) {
        line = buf;
        if (line.compare(0, 12, "engine-pids:") == 0) break;
    }
    fclose(in);
    std::vector<int> pids;
    std::istringstream fields(line.substr(line.find(':') + 1));
    for (int pid; fields >> pid;) pids.push_back(pid);
    ASSERT_GE(pids.size(), 2u) << line;
    kill(host, SIGKILL);
    for (int pid : pids) EXPECT_TRUE(RunUntil([pid] { return !brindle_test::Alive(pid); }, 10)) << pid;
}

}  // namespace

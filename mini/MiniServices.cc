#include "mini/MiniServices.h"

#include <fstream>

#include "AppKit/AppKit.h"
#include "AppKit/NSWindowSnapshot.h"
#include "StringConvert.h"
#include "brindle/CefClient.h"
#include "brindle/MessageRouterHandler.h"
#include "cef/cef_app.h"
#include "cef/cef_browser.h"

namespace ybclient {
namespace {

brindle::CefClient* client() { return brindle::CefClient::GetInstance(); }

brindle::BrowserWindow* windowNamed(const std::string& name) {
    brindle::WindowManager* windows = client()->GetWindowManager();
    return windows->GetWindow(windows->GetWindowHwnd(yb::StringConvert::FromUTF8Str(name)));
}

class Services : public BrindleServices {
public:
    std::string getClientConfigurationValue(const std::string& key, const std::string& def) override {
        return client()->getClientConfigurationValue(key, def);
    }
    void setClientConfigurationValue(const std::string& key, const std::string& value) override {
        client()->setClientConfigurationValue(key, value);
    }
    void SendIpcMessage(const std::string& text, bool toDaemon, bool wait) override {
        client()->SendIpcMessage(text, toDaemon, wait);
    }
    void SetCommandLine(const std::wstring& line) override { client()->SetCommandLine(line); }
    std::wstring getAppPath() override { return client()->getAppPath(); }
    void ExecuteJSForAllBrowsers(const std::wstring& script) override {
        client()->ExecuteJSForAllBrowsers(script);
    }
    void ExecuteIPCMessage(const std::string& function, const std::string& argument) override {
        brindle::MessageRouterHandler::GetInstance()->ExecuteIPCMessage(function, argument);
    }
    // VornMini's window comes from its own YbManager.
    void OpenWindow(const DefaultWindow&) override {}
    // VornMini registers no dispatch callable.
    void RegisterDispatch() override {}
    void QuitApplication() override {
        client()->Quit();
        CefQuitMessageLoop();
    }
    void ReopenMainWindow() override {
        brindle::BrowserWindow* window = windowNamed("main");
        if (window != nullptr && !window->isVisible()) window->makeKeyAndOrderFront();
    }
};

// Writes the engine's picture of a window to a file and answers the control socket.
class SnapshotWriter : public CefScreenshotCallback {
public:
    SnapshotWriter(std::string path, std::function<void(const std::string&)> done)
        : m_path(std::move(path)), m_done(std::move(done)) {}
    void OnScreenshot(const std::vector<unsigned char>& png) override {
        if (png.empty()) {
            m_done("ERROR the engine gave no picture");
            return;
        }
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        out.close();
        m_done(out ? "OK" : "ERROR cannot write " + m_path);
    }

private:
    std::string m_path;
    std::function<void(const std::string&)> m_done;
    IMPLEMENT_REFCOUNTING(SnapshotWriter);
};

}  // namespace

BrindleServices* MiniServices() {
    static Services* services = new Services;
    return services;
}

void InstallWindowHandlers() {
    NSApplication::sharedApplication()->setWindowHandlers(
        [](const std::string& name) {
            brindle::BrowserWindow* window = windowNamed(name);
            if (window == nullptr) return false;
            window->Close();
            return true;
        },
        [] { return !client()->GetWindowManager()->GetAllBrowsers().empty(); });
    NSSetWindowSnapshotHandler(
        [](const std::string& name, const std::string& path, std::function<void(const std::string&)> done) {
            brindle::BrowserWindow* window = windowNamed(name);
            CefRefPtr<CefBrowser> browser = window != nullptr ? window->GetBrowser() : nullptr;
            if (!browser) {
                done("ERROR no such window");
                return;
            }
            // A picture asked for before the page's first load may never come.
            const std::string url = browser->GetMainFrame()->GetURL().ToString();
            if (browser->IsLoading() || url.empty() || url == "about:blank") {
                done("ERROR the window is still loading");
                return;
            }
            browser->GetHost()->CaptureScreenshot(new SnapshotWriter(path, done));
        });
}

}  // namespace ybclient

#include "launcher/BrindleClientServices.h"

#include <fstream>

#include "AppKit/AppKit.h"
#include "AppKit/NSWindowSnapshot.h"
#include "StringConvert.h"
#include "brindle/CefClient.h"
#include "brindle/MessageRouterHandler.h"
#include "brindle/WindowFeature.h"
#include "brindle/WindowManager.h"
#include "cef/cef_app.h"
#include "cef/cef_browser.h"

namespace ybclient {
namespace {

brindle::CefClient* client() { return brindle::CefClient::GetInstance(); }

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

// libBrindle's window of that name; null when there is none.
brindle::BrowserWindow* windowNamed(const std::wstring& name) {
    brindle::WindowManager* windows = client()->GetWindowManager();
    return windows->GetWindow(windows->GetWindowHwnd(name));
}

}  // namespace

std::string BrindleClientServices::getClientConfigurationValue(const std::string& key,
                                                               const std::string& def) {
    return client()->getClientConfigurationValue(key, def);
}

void BrindleClientServices::setClientConfigurationValue(const std::string& key, const std::string& value) {
    client()->setClientConfigurationValue(key, value);
}

void BrindleClientServices::SendIpcMessage(const std::string& text, bool toDaemon, bool wait) {
    client()->SendIpcMessage(text, toDaemon, wait);
}

void BrindleClientServices::SetCommandLine(const std::wstring& line) { client()->SetCommandLine(line); }

std::wstring BrindleClientServices::getAppPath() { return client()->getAppPath(); }

void BrindleClientServices::ExecuteJSForAllBrowsers(const std::wstring& script) {
    client()->ExecuteJSForAllBrowsers(script);
}

void BrindleClientServices::SetPageLoadScript(std::function<std::wstring()> script) {
    client()->SetPageLoadScript(script);
}

void BrindleClientServices::ExecuteIPCMessage(const std::string& function, const std::string& argument) {
    brindle::MessageRouterHandler::GetInstance()->ExecuteIPCMessage(function, argument);
}

void BrindleClientServices::OpenWindow(const DefaultWindow& window) {
    brindle::WindowFeature feature;
    feature.title = window.title;
    feature.width = window.width;
    feature.height = window.height;
    feature.optionH = false;
    feature.optionJ = true;
    feature.optionK = false;
    feature.optionL = window.optionL;
    feature.optionM = 2;
    feature.isLayered = true;
    feature.rects.push_back(CefRect(0, 0, -50, 37));
    client()->GetWindowManager()->Open(nullptr, window.url, window.name, feature, 0, false, std::wstring());
}

void BrindleClientServices::RegisterDispatch() {
    if (m_dispatch) client()->SetIpCMessageDispatch(m_dispatch);
}

void BrindleClientServices::QuitApplication() {
    client()->Quit();
    CefQuitMessageLoop();
}

void BrindleClientServices::ReopenMainWindow() {
    brindle::BrowserWindow* window = windowNamed(L"main");
    if (window != nullptr && !window->isVisible()) window->makeKeyAndOrderFront();
}

void InstallBrindleWindowHandlers() {
    NSApplication::sharedApplication()->setWindowHandlers(
        [](const std::string& name) {
            brindle::BrowserWindow* window = windowNamed(yb::StringConvert::FromUTF8Str(name));
            if (window == nullptr) return false;
            window->Close();
            return true;
        },
        [] { return !client()->GetWindowManager()->GetAllBrowsers().empty(); });
    NSSetWindowSnapshotHandler(
        [](const std::string& name, const std::string& path, std::function<void(const std::string&)> done) {
            brindle::BrowserWindow* window = windowNamed(yb::StringConvert::FromUTF8Str(name));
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

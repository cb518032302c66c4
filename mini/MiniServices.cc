#include "mini/MiniServices.h"

#include <fstream>

#include "AppKit/AppKit.h"
#include "AppKit/NSWindowSnapshot.h"
#include "StringConvert.h"
#include "brindle/CefClient.h"
#include "brindle/WindowManager.h"
#include "cef/cef_app.h"
#include "cef/cef_browser.h"
#include "launcher/BrindleClientServices.h"

namespace ybclient {
namespace {

class Services : public BrindleClientServices {
public:
    // VornMini's window comes from its own YbManager.
    void OpenWindow(const DefaultWindow&) override {}
    // VornMini registers no dispatch callable.
    void RegisterDispatch() override {}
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
    InstallBrindleWindowHandlers();
    NSSetWindowSnapshotHandler(
        [](const std::string& name, const std::string& path, std::function<void(const std::string&)> done) {
            brindle::BrowserWindow* window = BrindleWindowNamed(yb::StringConvert::FromUTF8Str(name));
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

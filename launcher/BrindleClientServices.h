#pragma once

// What both programs over libBrindle (VornRoute and VornMini) ask of its
// client in the same way: the services that forward to CefClient, and the
// application object's window handlers. Each program derives its services
// from BrindleClientServices and gives the window it opens and the dispatch
// it registers.

#include <string>

#include "launcher/BrindleServices.h"

namespace brindle {
class BrowserWindow;
}

namespace ybclient {

class BrindleClientServices : public BrindleServices {
public:
    std::string getClientConfigurationValue(const std::string& key, const std::string& def) override;
    void setClientConfigurationValue(const std::string& key, const std::string& value) override;
    void SendIpcMessage(const std::string& text, bool toDaemon, bool wait) override;
    void SetCommandLine(const std::wstring& line) override;
    std::wstring getAppPath() override;
    void ExecuteJSForAllBrowsers(const std::wstring& script) override;
    void SetPageLoadScript(std::function<std::wstring()> script) override;
    void ExecuteIPCMessage(const std::string& function, const std::string& argument) override;
    void QuitApplication() override;
    void ReopenMainWindow() override;
};

// libBrindle's window of that name; null when there is none.
brindle::BrowserWindow* BrindleWindowNamed(const std::wstring& name);

// CefClient::Quit, then CefQuitMessageLoop.
void QuitBrindle();
// libBrindle's window "main" made key and brought to the front when it is not visible.
void ReopenBrindleMainWindow();

// The application object's window handlers: closing a window by name,
// whether any browser window is open, and a window's picture as a PNG file
// (the control socket's "window-snapshot NAME PATH").
void InstallBrindleWindowHandlers();

}  // namespace ybclient

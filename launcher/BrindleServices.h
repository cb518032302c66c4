#pragma once

// The calls the launcher's manager, router and network monitor, and the
// application objects of VornRoute and VornMini, make into libBrindle,
// gathered behind one interface so that the logic above them can be driven by
// a recorder. BrindleClientServices forwards them to the library.

#include <functional>
#include <string>

namespace ybclient {

// The window the manager opens at start: everything of libBrindle's window
// feature that differs between its two cases; the fixed values live in
// BrindleClientServices::OpenWindow.
struct DefaultWindow {
    std::wstring name;
    std::wstring url;
    std::wstring title;
    int width = 0;
    int height = 0;
    bool optionL = true;
};

class BrindleServices {
public:
    virtual ~BrindleServices() = default;

    virtual std::string getClientConfigurationValue(const std::string& key, const std::string& def) = 0;
    virtual void setClientConfigurationValue(const std::string& key, const std::string& value) = 0;
    // CefClient::SendIpcMessage: hands the text to the registered dispatch callable.
    virtual void SendIpcMessage(const std::string& text, bool toDaemon, bool wait) = 0;
    virtual void SetCommandLine(const std::wstring& line) = 0;
    virtual std::wstring getAppPath() = 0;
    virtual void ExecuteJSForAllBrowsers(const std::wstring& script) = 0;
    // CefClient::SetPageLoadScript: what each page runs once it has loaded.
    virtual void SetPageLoadScript(std::function<std::wstring()> script) = 0;
    // MessageRouterHandler::ExecuteIPCMessage: one function call for the pages.
    virtual void ExecuteIPCMessage(const std::string& function, const std::string& argument) = 0;
    virtual void OpenWindow(const DefaultWindow& window) = 0;

    // What the application objects need: registers the program's dispatch
    // callable (the launcher's ybclient::SendIPCMessage); CefClient::Quit and
    // then CefQuitMessageLoop; the window "main" made key and brought to the
    // front when it is not visible.
    virtual void RegisterDispatch() = 0;
    virtual void QuitApplication() = 0;
    virtual void ReopenMainWindow() = 0;
};

// The services of the running process; each program's start sets them.
BrindleServices* Brindle();
void SetBrindle(BrindleServices* services);

}  // namespace ybclient

#pragma once

// The services of BrindleServices over libBrindle itself: what VornRoute and
// VornMini ask of its client, and the application object's window handlers.
// Each program installs one object with SetBrindle before it starts.

#include <functional>
#include <string>
#include <utility>

#include "launcher/BrindleServices.h"

namespace ybclient {

class BrindleClientServices final : public BrindleServices {
public:
    using Dispatch = std::function<void(const std::string& text, bool toDaemon, bool wait)>;

    // `dispatch` is what RegisterDispatch registers: the launcher's
    // SendIPCMessage; VornMini has none, and registers nothing.
    explicit BrindleClientServices(Dispatch dispatch = nullptr) : m_dispatch(std::move(dispatch)) {}

    std::string getClientConfigurationValue(const std::string& key, const std::string& def) override;
    void setClientConfigurationValue(const std::string& key, const std::string& value) override;
    void SendIpcMessage(const std::string& text, bool toDaemon, bool wait) override;
    void SetCommandLine(const std::wstring& line) override;
    std::wstring getAppPath() override;
    void ExecuteJSForAllBrowsers(const std::wstring& script) override;
    void SetPageLoadScript(std::function<std::wstring()> script) override;
    void ExecuteIPCMessage(const std::string& function, const std::string& argument) override;
    // The launcher's first window: the fixed values of its feature are here.
    void OpenWindow(const DefaultWindow& window) override;
    void RegisterDispatch() override;
    void QuitApplication() override;
    void ReopenMainWindow() override;

private:
    Dispatch m_dispatch;
};

// The application object's window handlers: closing a window by name,
// whether any browser window is open, and a window's picture as a PNG file
// (the control socket's "window-snapshot NAME PATH").
void InstallBrindleWindowHandlers();

}  // namespace ybclient

#include "launcher/BrindleClientServices.h"

#include "AppKit/AppKit.h"
#include "StringConvert.h"
#include "brindle/CefClient.h"
#include "brindle/MessageRouterHandler.h"
#include "brindle/WindowManager.h"
#include "cef/cef_app.h"

namespace ybclient {
namespace {

brindle::CefClient* client() { return brindle::CefClient::GetInstance(); }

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

void BrindleClientServices::ExecuteIPCMessage(const std::string& function, const std::string& argument) {
    brindle::MessageRouterHandler::GetInstance()->ExecuteIPCMessage(function, argument);
}

void BrindleClientServices::QuitApplication() { QuitBrindle(); }

void BrindleClientServices::ReopenMainWindow() { ReopenBrindleMainWindow(); }

brindle::BrowserWindow* BrindleWindowNamed(const std::wstring& name) {
    brindle::WindowManager* windows = client()->GetWindowManager();
    return windows->GetWindow(windows->GetWindowHwnd(name));
}

void QuitBrindle() {
    client()->Quit();
    CefQuitMessageLoop();
}

void ReopenBrindleMainWindow() {
    brindle::BrowserWindow* window = BrindleWindowNamed(L"main");
    if (window != nullptr && !window->isVisible()) window->makeKeyAndOrderFront();
}

void InstallBrindleWindowHandlers() {
    NSApplication::sharedApplication()->setWindowHandlers(
        [](const std::string& name) {
            brindle::BrowserWindow* window = BrindleWindowNamed(yb::StringConvert::FromUTF8Str(name));
            if (window == nullptr) return false;
            window->Close();
            return true;
        },
        [] { return !client()->GetWindowManager()->GetAllBrowsers().empty(); });
}

}  // namespace ybclient

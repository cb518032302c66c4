#include "launcher/ClientApplication.h"

#include "launcher/BrindleServices.h"
#include "launcher/LauncherSettings.h"

ClientApplication::ClientApplication() {
    addAction("orderFrontStandardAboutPanel:", [](NSObject*) {
        if (ybclient::Brindle() != nullptr)
            ybclient::Brindle()->ExecuteJSForAllBrowsers(SettingScript(L"About"));
    });
    addAction("openPreference:", [](NSObject*) {
        if (ybclient::Brindle() != nullptr)
            ybclient::Brindle()->ExecuteJSForAllBrowsers(SettingScript(L"Account"));
    });
    addAction("showHelp:", [](NSObject*) {
        std::string site = ybclient::kHelpSiteDefault;
        if (ybclient::Brindle() != nullptr)
            site = ybclient::Brindle()->getClientConfigurationValue(ybclient::kHelpSiteKey, site);
        NSWorkspace::sharedWorkspace()->openURLs({site}, "com.apple.Safari", NSWorkspaceLaunchDefault,
                                                 nullptr, nullptr);
    });
}

std::wstring ClientApplication::SettingScript(const std::wstring& item) {
    return std::wstring(L"var e = new CustomEvent(\"") + L"ShowSetting_Notification" + L"\",{\"detail\":" +
           L"{\"settingItem\":\"" + item + L"\"" + L"}});document.dispatchEvent(e);";
}

void ClientApplication::sendEvent(NSEvent* event) {
    ClientApplication* shared = dynamic_cast<ClientApplication*>(NSApplication::sharedApplication());
    const bool handling = shared != nullptr && shared->isHandlingSendEvent();
    if (shared != nullptr) shared->setHandlingSendEvent(true);
    try {
        NSApplication::sendEvent(event);
    } catch (...) {
        if (shared != nullptr) shared->setHandlingSendEvent(handling);
        throw;
    }
    if (shared != nullptr) shared->setHandlingSendEvent(handling);
}

void ClientApplication::terminate(NSObject*) {
    if (delegate() != nullptr) delegate()->performSelector("tryToTerminateApplication:", this);
}

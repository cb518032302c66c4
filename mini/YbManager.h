#pragma once

// VornMini's manager: the settings of its one window and the window itself.
// It has no channel, no network monitor and no dispatch callable. Everything
// runs on the main thread.

#include <cstdint>
#include <functional>
#include <string>

#include "brindle/WindowFeature.h"
#include "brindle/WindowManager.h"

namespace ybclient {

class YbManager {
public:
    // What LoadDefaultHtml hands to WindowManager::Open.
    typedef std::function<void(brindle::BrowserView* parent, const std::wstring& url,
                               const std::wstring& name, const brindle::WindowFeature& feature,
                               brindle::AfterBehaviorOpenWindow behavior, bool modal,
                               const std::wstring& owner)>
        WindowOpener;

    static YbManager _instance;

    // Opens through the client singleton's window manager.
    YbManager();

    void Initialize() {}
    void UnInitialize() {}
    // Opens the window with the defaults, changed by the settings.
    void LoadDefaultHtml();
    // Reads window settings from a JSON object text: each known key only
    // when it has the expected type; a text that does not parse changes nothing.
    void SetCmdInfo(std::wstring json);

    // Where LoadDefaultHtml opens its window (tests record it).
    void SetWindowOpener(WindowOpener opener) { m_open = std::move(opener); }

    // The window settings.
    std::wstring path;
    std::wstring wndName;
    int32_t width = 0;
    int32_t height = 0;
    bool showCloseButton = false;
    bool showMinimalButton = false;
    bool showFullScreenButton = false;
    bool isLayered = false;

private:
    WindowOpener m_open;
};

}  // namespace ybclient

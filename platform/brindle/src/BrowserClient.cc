#include "BrowserClient.h"

#include "Log.h"
#include "Text.h"
#include "brindle/CefClient.h"
#include "brindle/MessageRouterHandler.h"

namespace brindle {

bool BrowserClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefMessageRouterBrowserSide> router = MessageRouterHandler::GetInstance()->GetRouter();
    if (router && router->OnProcessMessageReceived(browser, source_process, message)) return true;
    if (message->GetName().ToString() == "ShowDevTools") {
        BRINDLE_INFO("ShowDevTools browser:" + std::to_string(browser->GetIdentifier()) +
                     " popup:" + Bool(browser->IsPopup()) +
                     " value:" + std::to_string(message->GetArgumentList()->GetInt(0)));
        return true;
    }
    return false;
}

void BrowserClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    if (!browser->IsPopup() && !m_window->m_browser) {
        m_window->m_browser = browser;
        // A new window opens in front, as the key window.
        browser->GetHost()->BringToFront();
        if (m_window->m_closeRequested) browser->GetHost()->CloseBrowser(false);
        return;
    }
    m_window->m_popups.push_back(browser);
}

void BrowserClient::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) {
    if (!frame || !frame->IsMain()) return;
    const std::wstring script = brindle::CefClient::GetInstance()->PageLoadScript();
    if (!script.empty()) frame->ExecuteJavaScript(Utf8(script), "", 0);
}

void BrowserClient::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    CefRefPtr<CefMessageRouterBrowserSide> router = MessageRouterHandler::GetInstance()->GetRouter();
    if (router) router->OnBeforeClose(browser);
    if (m_window->m_browser && m_window->m_browser->IsSame(browser)) {
        BRINDLE_INFO("window closed:" + std::to_string(browser->GetIdentifier()));
        m_window->m_browser = nullptr;
        m_window->m_closed = true;
        return;
    }
    auto& popups = m_window->m_popups;
    for (auto it = popups.begin(); it != popups.end(); ++it) {
        if ((*it)->IsSame(browser)) {
            popups.erase(it);
            break;
        }
    }
}

}  // namespace brindle

#include "BrowserClient.h"

#include "brindle/MessageRouterHandler.h"
#include "xlogger/xlogger.h"

namespace brindle {

bool BrowserClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefMessageRouterBrowserSide> router = MessageRouterHandler::GetInstance()->GetRouter();
    if (router && router->OnProcessMessageReceived(browser, source_process, message)) return true;
    if (message->GetName().ToString() == "ShowDevTools") {
        xinfo2("Brindle", "ShowDevTools browser:%0 popup:%1 value:%2", browser->GetIdentifier(),
               browser->IsPopup(), message->GetArgumentList()->GetInt(0));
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

void BrowserClient::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    CefRefPtr<CefMessageRouterBrowserSide> router = MessageRouterHandler::GetInstance()->GetRouter();
    if (router) router->OnBeforeClose(browser);
    if (m_window->m_browser && m_window->m_browser->IsSame(browser)) {
        xinfo2("Brindle", "window closed:%0", browser->GetIdentifier());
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

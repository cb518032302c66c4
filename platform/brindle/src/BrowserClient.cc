/*
 * Decides what a window may show and keeps the record of its open browsers. A pop-up or main-frame
 * navigation to a foreign address is cancelled and goes to HandOver, while browsers that do open
 * are entered in the WindowEntry by OnAfterCreated and taken out by OnBeforeClose. Renderer
 * messages and closing browsers are also reported to the query router, fetched from
 * MessageRouterHandler on each call.
 */
#include "BrowserClient.h"

#include "LaunchServices/LSOpen.h"
#include "Log.h"
#include "OwnOrigin.h"
#include "Text.h"
#include "brindle/CefClient.h"
#include "brindle/MessageRouterHandler.h"

namespace brindle {

bool BrowserClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefMessageRouterBrowserSide> router = MessageRouterHandler::GetInstance()->GetRouter();
    // The router gets the first look at a message; the name below is compared only when the router
    // does not claim it.
    if (router && router->OnProcessMessageReceived(browser, source_process, message)) return true;
    if (message->GetName().ToString() == "ShowDevTools") {
        BRINDLE_INFO("ShowDevTools browser:" + std::to_string(browser->GetIdentifier()) +
                     " popup:" + Bool(browser->IsPopup()) +
                     " value:" + std::to_string(message->GetArgumentList()->GetInt(0)));
        return true;
    }
    return false;
}

namespace {

// Hands an address the windows may not show to the desktop's browser.
void HandOver(const char* what, CefRefPtr<CefBrowser> browser, const std::string& url) {
    // The whole address is opened; only the log line is cut, after 512 bytes.
    bool opened = LSOpenURL(url);
    BRINDLE_WARN(std::string(what) + " of browser " + std::to_string(browser->GetIdentifier()) + " to " +
                 url.substr(0, 512) + (url.size() > 512 ? "..." : "") +
                 " cancelled: not the application's origin; " +
                 (opened ? "handed to the system browser" : "the system browser could not be started"));
}

}  // namespace

bool BrowserClient::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                  const CefString& target_url, const CefString&) {
    // A pop-up that starts empty is judged by its first navigation.
    const std::string& url = target_url.utf8();
    // False lets the engine go on and true cancels, here as in OnBeforeBrowse.
    if (url.empty() || url == "about:blank" || OfOwnOrigin(url)) return false;
    HandOver("pop-up", browser, url);
    return true;
}

bool BrowserClient::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, bool, bool is_redirect) {
    // Subframes are let through, since the main frame alone decides what the window shows.
    if (!frame || !frame->IsMain()) return false;
    const std::string url = request->GetURL().utf8();
    if (OfOwnOrigin(url)) return false;
    // A pop-up's first navigation is the pop-up itself.
    bool opening = browser->IsPopup() && !browser->HasDocument();
    HandOver(opening ? "pop-up" : is_redirect ? "redirect" : "navigation", browser, url);
    // A pop-up that may not show its page has nothing to show.
    if (browser->IsPopup() && browser->GetHost()) browser->GetHost()->CloseBrowser(true);
    return true;
}

void BrowserClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    // The first browser that is not a pop-up becomes the window's own. A pop-up, or a further
    // browser while that one is set, goes on the pop-up list.
    if (!browser->IsPopup() && !m_window->m_browser) {
        m_window->m_browser = browser;
        // A new window opens in front, as the key window.
        browser->GetHost()->BringToFront();
        // A close asked for before the browser existed is carried out now. False leaves the page
        // its chance to object, where OnBeforeBrowse forces the close.
        if (m_window->m_closeRequested) browser->GetHost()->CloseBrowser(false);
        return;
    }
    m_window->m_popups.push_back(browser);
}

void BrowserClient::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) {
    // Subframes end their loads here too; without this test the script would run again for each of
    // them.
    if (!frame || !frame->IsMain()) return;
    const std::wstring script = brindle::CefClient::GetInstance()->PageLoadScript();
    if (!script.empty()) frame->ExecuteJavaScript(Utf8(script), "", 0);
}

void BrowserClient::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    CefRefPtr<CefMessageRouterBrowserSide> router = MessageRouterHandler::GetInstance()->GetRouter();
    // The router has to hear of the close so that it can cancel the queries this browser still has
    // pending.
    if (router) router->OnBeforeClose(browser);
    // IsSame compares the browsers themselves, as two references to one browser need not be the
    // same object.
    if (m_window->m_browser && m_window->m_browser->IsSame(browser)) {
        BRINDLE_INFO("window closed:" + std::to_string(browser->GetIdentifier()));
        m_window->m_browser = nullptr;
        m_window->m_closed = true;
        return;
    }
    auto& popups = m_window->m_popups;
    for (auto it = popups.begin(); it != popups.end(); ++it) {
        if ((*it)->IsSame(browser)) {
            // Erasing invalidates the iterator, so the loop must stop here.
            popups.erase(it);
            break;
        }
    }
}

}  // namespace brindle

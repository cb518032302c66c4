#pragma once

// The engine client of one window: its browser and the pop-ups its pages
// open, the browser side of the query router, and the helper's messages. A
// window shows only the application's own origin: a navigation of its main
// frame, or a pop-up, to any other is cancelled before it loads and its
// address goes to the desktop's web browser.

#include "WindowEntry.h"
#include "cef/cef_client.h"
#include "cef/cef_load_handler.h"

namespace brindle {

class BrowserClient : public ::CefClient,
                      public CefLifeSpanHandler,
                      public CefLoadHandler,
                      public CefRequestHandler {
public:
    explicit BrowserClient(WindowEntry* window) : m_window(window) {}

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    // Runs the application's page-load script (CefClient::SetPageLoadScript).
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                       const CefString& target_frame_name) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefRequest> request, bool user_gesture, bool is_redirect) override;

private:
    WindowEntry* m_window;  // lives as long as the window manager
    IMPLEMENT_REFCOUNTING(BrowserClient);
};

}  // namespace brindle

#pragma once

// The engine client of one window: its browser and the pop-ups its pages
// open, the browser side of the query router, and the helper's messages.

#include "WindowEntry.h"
#include "cef/cef_client.h"
#include "cef/cef_load_handler.h"

namespace brindle {

class BrowserClient : public ::CefClient, public CefLifeSpanHandler, public CefLoadHandler {
public:
    explicit BrowserClient(WindowEntry* window) : m_window(window) {}

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    // Runs the application's page-load script (CefClient::SetPageLoadScript).
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

private:
    WindowEntry* m_window;  // lives as long as the window manager
    IMPLEMENT_REFCOUNTING(BrowserClient);
};

}  // namespace brindle

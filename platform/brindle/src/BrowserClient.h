#pragma once

// The engine client of one window: its browser and the pop-ups its pages
// open, the browser side of the query router, and the helper's messages.

#include "WindowEntry.h"
#include "cef/cef_client.h"

namespace brindle {

class BrowserClient : public ::CefClient, public CefLifeSpanHandler {
public:
    explicit BrowserClient(WindowEntry* window) : m_window(window) {}

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

private:
    WindowEntry* m_window;  // lives as long as the window manager
    IMPLEMENT_REFCOUNTING(BrowserClient);
};

}  // namespace brindle

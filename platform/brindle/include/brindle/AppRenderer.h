#pragma once

#include "cef/cef_app.h"
#include "cef/wrapper/cef_message_router.h"

namespace brindle {

// The render-process application object of libBrindle's subprocesses: the
// renderer-side router with the page functions "cefQuery" and
// "cefQueryCancel", whose browser side is MessageRouterHandler's. Only
// documents of the application's own origin ("client://javascript/") are
// given to the router.
class AppRenderer : public CefApp, public CefRenderProcessHandler {
public:
    AppRenderer();

    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    void OnWebKitInitialized() override;
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

private:
    CefRefPtr<CefMessageRouterRendererSide> m_router;
    IMPLEMENT_REFCOUNTING(AppRenderer);
};

}  // namespace brindle

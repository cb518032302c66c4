#pragma once

#include "CefAppRenderer.h"
#include "cef/cef_v8.h"
#include "cef/wrapper/cef_message_router.h"

// Runs the renderer side of the query router: the page functions "cefQuery"
// and "cefQueryCancel", whose browser side is libBrindle's.
class CefMessageRouterRendererSideDelegate : public CefAppRenderer::Delegate {
public:
    // Prints the name it is called with and handles nothing. Nothing creates it.
    class CefV8HandlerMRRenderImpl : public CefV8Handler {
    public:
        explicit CefV8HandlerMRRenderImpl(CefRefPtr<CefBaseRefCounted> held) : held_(held) {}
        bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                     CefRefPtr<CefV8Value>& retval, CefString& exception) override;

    private:
        CefRefPtr<CefBaseRefCounted> held_;
        IMPLEMENT_REFCOUNTING(CefV8HandlerMRRenderImpl);
    };

    void OnWebKitInitialized(CefRefPtr<CefAppRenderer> app) override;
    void OnContextCreated(CefRefPtr<CefAppRenderer> app, CefRefPtr<CefBrowser> browser,
                          CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefAppRenderer> app, CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override;
    bool OnProcessMessageReceived(CefRefPtr<CefAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                  CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;

    CefRefPtr<CefMessageRouterRendererSide> router() const { return message_router_; }

private:
    CefRefPtr<CefMessageRouterRendererSide> message_router_;  // null until OnWebKitInitialized
    IMPLEMENT_REFCOUNTING(CefMessageRouterRendererSideDelegate);
};

#pragma once

// The application object of a renderer process: it owns a set of
// renderer-side delegates and hands every render-process handler to each of
// them, in the set's order.

#include <set>

#include "cef/cef_app.h"

class CefAppRenderer : public CefApp, public CefRenderProcessHandler {
public:
    // A renderer-side delegate: each operation takes the owning application
    // object first, then the handler's own arguments. The defaults do
    // nothing, give null or false.
    class Delegate : public virtual CefBaseRefCounted {
    public:
        virtual void OnRenderThreadCreated(CefRefPtr<CefAppRenderer> /*app*/,
                                           CefRefPtr<CefListValue> /*extra_info*/) {}
        virtual void OnWebKitInitialized(CefRefPtr<CefAppRenderer> /*app*/) {}
        virtual void OnBrowserCreated(CefRefPtr<CefAppRenderer> /*app*/, CefRefPtr<CefBrowser> /*browser*/) {}
        virtual void OnBrowserDestroyed(CefRefPtr<CefAppRenderer> /*app*/,
                                        CefRefPtr<CefBrowser> /*browser*/) {}
        virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<CefAppRenderer> /*app*/) {
            return nullptr;
        }
        virtual bool OnBeforeNavigation(CefRefPtr<CefAppRenderer> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                        CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefRequest> /*request*/,
                                        cef_navigation_type_t /*navigation_type*/, bool /*is_redirect*/) {
            return false;
        }
        virtual void OnContextCreated(CefRefPtr<CefAppRenderer> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                      CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefV8Context> /*context*/) {}
        virtual void OnContextReleased(CefRefPtr<CefAppRenderer> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                       CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefV8Context> /*context*/) {}
        virtual void OnUncaughtException(CefRefPtr<CefAppRenderer> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                         CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefV8Context> /*context*/,
                                         CefRefPtr<CefV8Exception> /*exception*/,
                                         CefRefPtr<CefV8StackTrace> /*stackTrace*/) {}
        virtual void OnFocusedNodeChanged(CefRefPtr<CefAppRenderer> /*app*/,
                                          CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                          CefRefPtr<CefDOMNode> /*node*/) {}
        virtual bool OnProcessMessageReceived(CefRefPtr<CefAppRenderer> /*app*/,
                                              CefRefPtr<CefBrowser> /*browser*/,
                                              CefProcessId /*source_process*/,
                                              CefRefPtr<CefProcessMessage> /*message*/) {
            return false;
        }
    };

    // Ordered by pointer value.
    typedef std::set<CefRefPtr<Delegate>> DelegateSet;

    CefAppRenderer();

    // Fills `delegates` as the constructor fills its own set.
    static void CreateRenderDelegates(DelegateSet& delegates);

    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override;
    void OnWebKitInitialized() override;
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
    CefRefPtr<CefLoadHandler> GetLoadHandler() override;
    bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefRequest> request, NavigationType navigation_type,
                            bool is_redirect) override;
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                             CefRefPtr<CefV8StackTrace> stackTrace) override;
    void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefDOMNode> node) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

private:
    DelegateSet delegates_;
    IMPLEMENT_REFCOUNTING(CefAppRenderer);
};

#pragma once

// What the renderer process of a browser tells its application object. The
// engine calls these on the renderer process's main thread, in this order:
// OnRenderThreadCreated once, OnWebKitInitialized once before any context,
// then for each browser OnBrowserCreated, its contexts' OnContextCreated and
// OnContextReleased, uncaught exceptions and process messages, and finally
// OnBrowserDestroyed. OnBeforeNavigation comes before every navigation of
// one of its frames starts (nothing of the new document has loaded), the
// load handler from GetLoadHandler hears the main frame's load start and
// end, and OnFocusedNodeChanged each change of a document's focus (a null
// node: the focus left for no element).

#include "cef/cef_base.h"
#include "cef/cef_browser.h"
#include "cef/cef_dom.h"
#include "cef/cef_frame.h"
#include "cef/cef_load_handler.h"
#include "cef/cef_process_message.h"
#include "cef/cef_request.h"
#include "cef/cef_types.h"
#include "cef/cef_v8.h"
#include "cef/cef_values.h"

class CefRenderProcessHandler : public virtual CefBaseRefCounted {
public:
    typedef cef_navigation_type_t NavigationType;

    virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> /*extra_info*/) {}
    virtual void OnWebKitInitialized() {}
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> /*browser*/) {}
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> /*browser*/) {}
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    // True cancels the navigation.
    virtual bool OnBeforeNavigation(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                    CefRefPtr<CefRequest> /*request*/, NavigationType /*navigation_type*/,
                                    bool /*is_redirect*/) {
        return false;
    }
    virtual void OnContextCreated(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                  CefRefPtr<CefV8Context> /*context*/) {}
    virtual void OnContextReleased(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                   CefRefPtr<CefV8Context> /*context*/) {}
    virtual void OnUncaughtException(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                     CefRefPtr<CefV8Context> /*context*/,
                                     CefRefPtr<CefV8Exception> /*exception*/,
                                     CefRefPtr<CefV8StackTrace> /*stackTrace*/) {}
    virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                      CefRefPtr<CefDOMNode> /*node*/) {}
    // True when the message was handled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/, CefProcessId /*source_process*/,
                                          CefRefPtr<CefProcessMessage> /*message*/) {
        return false;
    }
};

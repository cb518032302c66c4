#pragma once

// Query routing between pages and the browser process.
//
// The renderer side gives every page of its process two window functions,
// named by the configuration:
//
//   var id = window.cefQuery({request: "text", persistent: false,
//                             onSuccess: function(response) {},
//                             onFailure: function(error_code, error_message) {}});
//   window.cefQueryCancel(id);
//
// The functions exist in a page only because a renderer-side router was
// created in its renderer process (before the page's own scripts run), and
// they work only in the documents whose contexts the application hands to
// the router's OnContextCreated: in any other, every query fails with 403
// before it leaves the page. A query travels from the page functions as a
// process message straight to the browser-side router's handlers; the
// answer comes back as a process message through the renderer process's
// OnProcessMessageReceived, which the application passes to the router.

#include <cstdint>

#include "cef/cef_base.h"
#include "cef/cef_browser.h"
#include "cef/cef_frame.h"
#include "cef/cef_process_message.h"
#include "cef/cef_string.h"
#include "cef/cef_types.h"
#include "cef/cef_v8.h"

struct CefMessageRouterConfig {
    CefMessageRouterConfig() : js_query_function("cefQuery"), js_cancel_function("cefQueryCancel") {}
    CefString js_query_function;
    CefString js_cancel_function;
};

class CefMessageRouterBrowserSide : public virtual CefBaseRefCounted {
public:
    class Callback : public virtual CefBaseRefCounted {
    public:
        // Answers the query; a persistent query may succeed any number of
        // times, others end with their first answer.
        virtual void Success(const CefString& response) = 0;
        virtual void Failure(int error_code, const CefString& error_message) = 0;
    };

    class Handler {
    public:
        virtual ~Handler() {}
        // True takes the query (answer it through `callback`, now or
        // later); false offers it to the next handler. A query no handler
        // takes fails with -1 "Unhandled request".
        virtual bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64 query_id,
                             const CefString& request, bool persistent, CefRefPtr<Callback> callback) = 0;
        virtual void OnQueryCanceled(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                     int64 /*query_id*/) {}
    };

    // Null when the function names are empty or equal.
    static CefRefPtr<CefMessageRouterBrowserSide> Create(const CefMessageRouterConfig& config);

    // Handlers are not owned; they must outlive their registration.
    virtual bool AddHandler(Handler* handler, bool first) = 0;
    virtual bool RemoveHandler(Handler* handler) = 0;
    // Cancels the pending queries of `browser` (all for null) and of
    // `handler` (all handlers for null).
    virtual void CancelPending(CefRefPtr<CefBrowser> browser, Handler* handler) = 0;
    virtual int GetPendingCount(CefRefPtr<CefBrowser> browser, Handler* handler) = 0;

    // Call from the client's handlers of the same names.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) = 0;
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser) = 0;
    // True when `message` was one of this router's.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) = 0;
};

class CefMessageRouterRendererSide : public virtual CefBaseRefCounted {
public:
    // Renderer process, from OnWebKitInitialized: the page functions are set
    // up for every page that this process serves from then on. Null when the
    // function names are empty or equal.
    static CefRefPtr<CefMessageRouterRendererSide> Create(const CefMessageRouterConfig& config);

    virtual int GetPendingCount(CefRefPtr<CefBrowser> browser, CefRefPtr<CefV8Context> context) = 0;

    // Call from the render-process handler's handlers of the same names.
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) = 0;
    virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) = 0;
    // True when `message` was one of this router's.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) = 0;
};

#pragma once

// The browser side of the query functions "cefQuery" and "cefQueryCancel",
// and the way back: function calls handed to the pages.
//
// A page sends an IPC text with cefQuery; the request is the JSON object
// {"method":"SendIpcMessage","text":"...","toDaemon":true,"wait":false}
// (KvexVornSDK.js builds it). It goes to the dispatch callable of CefClient
// with its text and flags, and succeeds with "true". Queries from a frame
// that is not of the application's own origin ("client://javascript/") fail
// with a log line and reach no dispatch; so does a request that is not such
// an object.
//
// ExecuteIPCMessage(function, argument) calls, in the main frame of every
// open browser, window.VornSDK.onIPCMessage(function, argument) when the page
// defines it; both are passed as script string literals, never as code.

#include <string>

#include "cef/cef_browser.h"
#include "cef/cef_process_message.h"
#include "cef/wrapper/cef_message_router.h"

namespace brindle {

class MessageRouterHandler : public CefMessageRouterBrowserSide::Handler {
public:
    static MessageRouterHandler* GetInstance();

    // Any thread.
    void ExecuteIPCMessage(const std::string& function, const std::string& argument);

    bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64 query_id,
                 const CefString& request, bool persistent,
                 CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override;
    void OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64 query_id) override;

    // The browser-side router (created with the engine), for the client's
    // handlers.
    CefRefPtr<CefMessageRouterBrowserSide> GetRouter();

private:
    MessageRouterHandler();
    CefRefPtr<CefMessageRouterBrowserSide> m_router;
};

}  // namespace brindle

#pragma once

#include "cef/cef_base.h"
#include "cef/cef_browser.h"
#include "cef/cef_frame.h"
#include "cef/cef_request.h"

// Requests of a browser, browser process, on TID_UI.
class CefRequestHandler : public virtual CefBaseRefCounted {
public:
    // A frame is about to navigate to `request`'s URL, before anything of
    // the new document loads: a link, a script, a form, a redirect (then
    // `is_redirect`), the application's own LoadURL. The renderer process's
    // OnBeforeNavigation has already let it go on. True cancels it.
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                CefRefPtr<CefRequest> /*request*/, bool /*user_gesture*/,
                                bool /*is_redirect*/) {
        return false;
    }
};

#pragma once

#include "cef/cef_base.h"
#include "cef/cef_browser.h"

// A browser's life, browser process, on TID_UI.
class CefLifeSpanHandler : public virtual CefBaseRefCounted {
public:
    // A page opens a new browser (window.open, a link's target) on
    // `target_url`; it would be a pop-up of this client. Called before the
    // pop-up exists or runs anything; true cancels it.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                               const CefString& /*target_url*/, const CefString& /*target_frame_name*/) {
        return false;
    }
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> /*browser*/) {}
    // The window is asked to close; false lets it close.
    virtual bool DoClose(CefRefPtr<CefBrowser> /*browser*/) { return false; }
    // The browser is gone; no event of it follows.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> /*browser*/) {}
};

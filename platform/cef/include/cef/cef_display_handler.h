#pragma once

#include "cef/cef_base.h"
#include "cef/cef_browser.h"

class CefDisplayHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnTitleChange(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*title*/) {}
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*message*/,
                                  const CefString& /*source*/, int /*line*/) {
        return false;
    }
};

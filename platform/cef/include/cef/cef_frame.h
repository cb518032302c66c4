#pragma once

#include "cef/cef_base.h"
#include "cef/cef_string.h"
#include "cef/cef_types.h"

class CefBrowser;
class CefV8Context;

// One frame of a browser's page. Frame objects are the same in both
// processes: identifier, name, URL (a registered scheme's URL in its
// registered form) and script execution in the frame's main world.
class CefFrame : public virtual CefBaseRefCounted {
public:
    virtual bool IsValid() = 0;
    virtual bool IsMain() = 0;
    virtual bool IsFocused() = 0;
    virtual int64 GetIdentifier() = 0;
    virtual CefString GetName() = 0;
    virtual CefString GetURL() = 0;
    virtual CefRefPtr<CefFrame> GetParent() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;

    // Runs `code` in the frame's current document, asynchronously, from any
    // thread. `script_url` and `start_line` name the code in error reports.
    virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;
    virtual void LoadURL(const CefString& url) = 0;

    // Renderer process only: the frame's current main-world context, or null.
    virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
};

#pragma once

// A named message between the browser process and a renderer process, with
// an argument list. Messages travel whole and in order between one browser's
// two ends.

#include "cef/cef_base.h"
#include "cef/cef_string.h"
#include "cef/cef_values.h"

class CefProcessMessage : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString& name);

    virtual bool IsValid() = 0;
    virtual bool IsReadOnly() = 0;
    virtual CefRefPtr<CefProcessMessage> Copy() = 0;
    virtual CefString GetName() = 0;
    virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};

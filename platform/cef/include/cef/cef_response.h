#pragma once

#include <map>

#include "cef/cef_base.h"
#include "cef/cef_string.h"

class CefResponse : public virtual CefBaseRefCounted {
public:
    typedef std::multimap<CefString, CefString> HeaderMap;

    static CefRefPtr<CefResponse> Create();

    virtual int GetStatus() = 0;
    virtual void SetStatus(int status) = 0;
    virtual CefString GetStatusText() = 0;
    virtual void SetStatusText(const CefString& text) = 0;
    virtual CefString GetMimeType() = 0;
    virtual void SetMimeType(const CefString& mime_type) = 0;
    virtual void GetHeaderMap(HeaderMap& headers) = 0;
    virtual void SetHeaderMap(const HeaderMap& headers) = 0;
};

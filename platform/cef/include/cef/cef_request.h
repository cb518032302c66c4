#pragma once

#include <map>

#include "cef/cef_base.h"
#include "cef/cef_string.h"

// A resource request as a scheme handler or a navigation sees it. URLs of a
// registered scheme handler factory are given in their registered form
// ("client://javascript/index.htm").
class CefRequest : public virtual CefBaseRefCounted {
public:
    typedef std::multimap<CefString, CefString> HeaderMap;

    static CefRefPtr<CefRequest> Create();

    virtual bool IsReadOnly() = 0;
    virtual CefString GetURL() = 0;
    virtual void SetURL(const CefString& url) = 0;
    virtual CefString GetMethod() = 0;
    virtual void SetMethod(const CefString& method) = 0;
    virtual void GetHeaderMap(HeaderMap& headers) = 0;
    virtual void SetHeaderMap(const HeaderMap& headers) = 0;
};

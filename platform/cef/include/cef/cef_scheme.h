#pragma once

// Local content. A factory registered for a scheme and a domain serves every
// request for "scheme://domain/...". Inside, such URLs are loaded from a
// reserved secure origin that never reaches the network and is intercepted
// by the engine; pages, frames and requests see them in the registered form.

#include "cef/cef_base.h"
#include "cef/cef_browser.h"
#include "cef/cef_frame.h"
#include "cef/cef_request.h"
#include "cef/cef_resource_handler.h"
#include "cef/cef_string.h"

class CefSchemeHandlerFactory : public virtual CefBaseRefCounted {
public:
    // A handler for `request`, or null to answer it with 404. `browser` and
    // `frame` may be null (the engine does not always know the requester).
    virtual CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                 const CefString& scheme_name,
                                                 CefRefPtr<CefRequest> request) = 0;
};

// Browser process, any time after CefInitialize or before it. A second
// registration for the same scheme and domain replaces the first; a null
// factory removes it. False for an empty scheme or a scheme the engine
// serves itself (http, https, file, data, about, chrome, javascript).
bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory);
bool CefClearSchemeHandlerFactories();

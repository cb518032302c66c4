#pragma once

#include <cstdint>

#include "cef/cef_base.h"
#include "cef/cef_callback.h"
#include "cef/cef_request.h"
#include "cef/cef_response.h"

// Serves one request of a registered scheme. The engine calls, on TID_UI:
// ProcessRequest (true to handle it; call the callback's Continue when the
// headers are known, at once or later), GetResponseHeaders, then ReadResponse
// until it gives false or no bytes. Cancel ends the request early.
class CefResourceHandler : public virtual CefBaseRefCounted {
public:
    virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) = 0;
    // `response_length` -1 when unknown; a non-empty `redirectUrl` redirects.
    virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                                    CefString& redirectUrl) = 0;
    virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                              CefRefPtr<CefCallback> callback) = 0;
    virtual void Cancel() = 0;
};

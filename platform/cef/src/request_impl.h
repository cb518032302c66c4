#pragma once

#include "cef/cef_request.h"
#include "cef/cef_response.h"

namespace engine {

class RequestImpl : public CefRequest {
public:
    bool IsReadOnly() override { return false; }
    CefString GetURL() override { return m_url; }
    void SetURL(const CefString& url) override { m_url = url; }
    CefString GetMethod() override { return m_method; }
    void SetMethod(const CefString& method) override { m_method = method; }
    void GetHeaderMap(HeaderMap& headers) override { headers = m_headers; }
    void SetHeaderMap(const HeaderMap& headers) override { m_headers = headers; }

private:
    CefString m_url;
    CefString m_method = "GET";
    HeaderMap m_headers;
    IMPLEMENT_REFCOUNTING(RequestImpl);
};

class ResponseImpl : public CefResponse {
public:
    int GetStatus() override { return m_status; }
    void SetStatus(int status) override { m_status = status; }
    CefString GetStatusText() override { return m_statusText; }
    void SetStatusText(const CefString& text) override { m_statusText = text; }
    CefString GetMimeType() override { return m_mime; }
    void SetMimeType(const CefString& mime_type) override { m_mime = mime_type; }
    void GetHeaderMap(HeaderMap& headers) override { headers = m_headers; }
    void SetHeaderMap(const HeaderMap& headers) override { m_headers = headers; }

private:
    int m_status = 200;
    CefString m_statusText;
    CefString m_mime;
    HeaderMap m_headers;
    IMPLEMENT_REFCOUNTING(ResponseImpl);
};

}  // namespace engine

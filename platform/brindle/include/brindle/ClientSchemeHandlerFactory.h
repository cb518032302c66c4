#pragma once

#include "cef/cef_scheme.h"

namespace brindle {

// Serves "client://<domain>/<path>" from the application bundle's
// Contents/Resources/<path>. The path is decoded and normalised; one that
// leaves the resources folder, names no regular file or cannot be read is
// answered with 404. Nothing goes to the network.
class ClientSchemeHandlerFactory : public CefSchemeHandlerFactory {
public:
    ClientSchemeHandlerFactory();
    // Serves from `resourcesDir` instead (tests).
    explicit ClientSchemeHandlerFactory(const std::string& resourcesDir);

    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         const CefString& scheme_name,
                                         CefRefPtr<CefRequest> request) override;

private:
    std::string m_resourcesDir;
    IMPLEMENT_REFCOUNTING(ClientSchemeHandlerFactory);
};

}  // namespace brindle

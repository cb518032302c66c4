/*
 * Connects the pages of a renderer process to the query router. OnWebKitInitialized creates the
 * renderer half of the router, and the other callbacks pass contexts and messages on to it, doing
 * nothing while it is still null.
 */
#include "brindle/AppRenderer.h"

#include "OwnOrigin.h"

namespace brindle {

AppRenderer::AppRenderer() {}

void AppRenderer::OnWebKitInitialized() {
    // Both function names must equal those MessageRouterHandler gives the browser half, or the two
    // halves do not work together.
    CefMessageRouterConfig config;
    config.js_query_function = "cefQuery";
    config.js_cancel_function = "cefQueryCancel";
    m_router = CefMessageRouterRendererSide::Create(config);
}

void AppRenderer::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {
    // Documents of other origins get no working query functions: their
    // queries are refused before they leave the page.
    if (m_router && frame && OfOwnOrigin(frame->GetURL().utf8()))
        m_router->OnContextCreated(browser, frame, context);
}

void AppRenderer::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context) {
    // Unlike creation, release is forwarded for every origin.
    if (m_router) m_router->OnContextReleased(browser, frame, context);
}

bool AppRenderer::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                           CefRefPtr<CefProcessMessage> message) {
    return m_router && m_router->OnProcessMessageReceived(browser, source_process, message);
}

}  // namespace brindle

#include "CefMessageRouterRendererSideDelegate.h"

#include <cstdio>

#include "HelperUtil.h"

bool CefMessageRouterRendererSideDelegate::CefV8HandlerMRRenderImpl::Execute(
    const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&) {
    std::printf("CefMessageRouterRendererSideDelegate::CefV8HandlerMRRenderImpl::execute name=%s\n",
                CefStringToUtf8(name).c_str());
    std::fflush(stdout);
    return false;
}

void CefMessageRouterRendererSideDelegate::OnWebKitInitialized(CefRefPtr<CefAppRenderer>) {
    CefMessageRouterConfig config;
    config.js_query_function = "cefQuery";
    config.js_cancel_function = "cefQueryCancel";
    message_router_ = CefMessageRouterRendererSide::Create(config);
    std::printf("CefMessageRouterRendererSideDelegate::OnWebKitInitialized message_router_=%p\n",
                static_cast<void*>(message_router_.get()));
    std::fflush(stdout);
}

void CefMessageRouterRendererSideDelegate::OnContextCreated(CefRefPtr<CefAppRenderer>,
                                                            CefRefPtr<CefBrowser> browser,
                                                            CefRefPtr<CefFrame> frame,
                                                            CefRefPtr<CefV8Context> context) {
    message_router_->OnContextCreated(browser, frame, context);
    PrintLine("CefMessageRouterRendererSideDelegate::OnContextCreated");
}

void CefMessageRouterRendererSideDelegate::OnContextReleased(CefRefPtr<CefAppRenderer>,
                                                             CefRefPtr<CefBrowser> browser,
                                                             CefRefPtr<CefFrame> frame,
                                                             CefRefPtr<CefV8Context> context) {
    message_router_->OnContextReleased(browser, frame, context);
}

bool CefMessageRouterRendererSideDelegate::OnProcessMessageReceived(CefRefPtr<CefAppRenderer>,
                                                                    CefRefPtr<CefBrowser> browser,
                                                                    CefProcessId source_process,
                                                                    CefRefPtr<CefProcessMessage> message) {
    PrintLine("CefMessageRouterRendererSideDelegate::OnProcessMessageReceived ");
    return message_router_->OnProcessMessageReceived(browser, source_process, message);
}

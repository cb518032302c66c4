#include "CefAppRenderer.h"

#include <cstdio>

#include "CefRendererSideDelegateCenter.h"
#include "HelperUtil.h"
#include "cef/base/cef_logging.h"
#include "cef/cef_process_message.h"
#include "cef/cef_v8.h"

CefAppRenderer::CefAppRenderer() {
    CefRendererSideDelegateCenter::GetInstance()->createRendererDelegates(delegates_);
}

void CefAppRenderer::CreateRenderDelegates(DelegateSet& delegates) {
    CefRendererSideDelegateCenter::GetInstance()->createRendererDelegates(delegates);
}

void CefAppRenderer::OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {
    PrintLine("CefAppRenderer::OnRenderThreadCreated ");
    for (const auto& d : delegates_) d->OnRenderThreadCreated(this, extra_info);
}

void CefAppRenderer::OnWebKitInitialized() {
    PrintLine("CefAppRenderer::OnWebKitInitialized ");
    for (const auto& d : delegates_) d->OnWebKitInitialized(this);
    CefRegisterExtension("v8/cef_vorn_sdk", LoadBundleScript("KvexVornSDK"), nullptr);
}

void CefAppRenderer::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    std::printf("CefAppRenderer::OnBrowserCreated  browser GetIdentifier =%d  %d \n",
                browser->GetIdentifier(), browser->IsPopup() ? 1 : 0);
    std::fflush(stdout);
    if (!browser->IsPopup()) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("ShowDevTools");
        message->GetArgumentList()->SetInt(0, 123456);
        browser->SendProcessMessage(PID_BROWSER, message);
    }
    for (const auto& d : delegates_) d->OnBrowserCreated(this, browser);
}

void CefAppRenderer::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
    for (const auto& d : delegates_) d->OnBrowserDestroyed(this, browser);
}

CefRefPtr<CefLoadHandler> CefAppRenderer::GetLoadHandler() {
    for (const auto& d : delegates_) {
        CefRefPtr<CefLoadHandler> handler = d->GetLoadHandler(this);
        if (handler) return handler;
    }
    return nullptr;
}

bool CefAppRenderer::OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefRequest> request, NavigationType navigation_type,
                                        bool is_redirect) {
    for (const auto& d : delegates_)
        if (d->OnBeforeNavigation(this, browser, frame, request, navigation_type, is_redirect)) return true;
    return false;
}

void CefAppRenderer::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefV8Context> context) {
    PrintLine("CefAppRenderer::OnContextCreatedn", false);
    for (const auto& d : delegates_) d->OnContextCreated(this, browser, frame, context);
}

void CefAppRenderer::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefV8Context> context) {
    for (const auto& d : delegates_) d->OnContextReleased(this, browser, frame, context);
}

void CefAppRenderer::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                         CefRefPtr<CefV8StackTrace> stackTrace) {
    for (const auto& d : delegates_)
        d->OnUncaughtException(this, browser, frame, context, exception, stackTrace);
}

void CefAppRenderer::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefDOMNode> node) {
    for (const auto& d : delegates_) d->OnFocusedNodeChanged(this, browser, frame, node);
}

bool CefAppRenderer::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                              CefRefPtr<CefProcessMessage> message) {
    DCHECK(source_process == PID_BROWSER);
    std::printf("CefAppRenderer::OnProcessMessageReceived messageName=%s browser Identifier=%d \n",
                CefStringToUtf8(message->GetName()).c_str(), browser->GetIdentifier());
    std::fflush(stdout);
    for (const auto& d : delegates_)
        if (d->OnProcessMessageReceived(this, browser, source_process, message)) return true;
    return false;
}

/*
 * Creates one renderer-side message router and feeds it the engine's renderer events.
 * OnWebKitInitialized makes the router, and the other callbacks call it without a null check, so
 * it has to run before them. Origin is tested once, when a context is created; releases and
 * process messages pass straight through.
 */
#include "CefMessageRouterRendererSideDelegate.h"

#include <cstdio>

#include "HelperUtil.h"

namespace {

// VornRoute's own pages, and no other origin, get working query functions.
const char kLauncherOrigin[] = "client://javascript/";

bool OfLauncherOrigin(CefRefPtr<CefFrame> frame) {
    return frame && frame->GetURL().utf8().compare(0, sizeof kLauncherOrigin - 1, kLauncherOrigin) == 0;
}

}  // namespace

bool CefMessageRouterRendererSideDelegate::CefV8HandlerMRRenderImpl::Execute(
    const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&) {
    std::printf("CefMessageRouterRendererSideDelegate::CefV8HandlerMRRenderImpl::execute name=%s\n",
                CefStringToUtf8(name).c_str());
    std::fflush(stdout);
    return false;
}

void CefMessageRouterRendererSideDelegate::OnWebKitInitialized(CefRefPtr<CefAppRenderer>) {
    // The browser side needs the same two names: the router forms its message name from the query
    // function's, so "cefQuery" travels as "cefQueryMsg".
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
    // A context the router is not given has page functions that refuse every
    // query before it leaves the page.
    if (OfLauncherOrigin(frame))
        message_router_->OnContextCreated(browser, frame, context);
    else if (frame && !frame->GetURL().empty() && frame->GetURL().utf8() != "about:blank")
        PrintLine("CefMessageRouterRendererSideDelegate::OnContextCreated refused: " +
                  frame->GetURL().utf8().substr(0, 200) + " is not of the launcher's origin");
    // Printed for refused contexts too, so this line alone does not show that the router got the
    // context.
    PrintLine("CefMessageRouterRendererSideDelegate::OnContextCreated");
}

void CefMessageRouterRendererSideDelegate::OnContextReleased(CefRefPtr<CefAppRenderer>,
                                                             CefRefPtr<CefBrowser> browser,
                                                             CefRefPtr<CefFrame> frame,
                                                             CefRefPtr<CefV8Context> context) {
    // No origin test here: the release goes to the router whatever URL the frame has by now, and
    // contexts it was never given are reported as well.
    message_router_->OnContextReleased(browser, frame, context);
}

bool CefMessageRouterRendererSideDelegate::OnProcessMessageReceived(CefRefPtr<CefAppRenderer>,
                                                                    CefRefPtr<CefBrowser> browser,
                                                                    CefProcessId source_process,
                                                                    CefRefPtr<CefProcessMessage> message) {
    PrintLine("CefMessageRouterRendererSideDelegate::OnProcessMessageReceived ");
    // True means the router took the message as one of its own.
    return message_router_->OnProcessMessageReceived(browser, source_process, message);
}

/*
 * Carries calls between the pages and the host program, in both directions. A page's query reaches
 * OnQuery through the router, is checked for origin and form, and goes on to
 * CefClient::SendIpcMessage. ExecuteIPCMessage goes the other way and calls
 * window.VornSDK.onIPCMessage in each browser's main frame of the own origin. The single instance
 * creates the router and registers itself as its handler.
 */
#include "brindle/MessageRouterHandler.h"

#include <json/json.h>

#include <memory>

#include "Log.h"
#include "OwnOrigin.h"
#include "brindle/CefClient.h"
#include "cef/cef_task.h"
#include "script/JsString.h"

namespace brindle {
namespace {

// A missing frame counts as foreign, so both callers may pass null.
bool OwnOrigin(CefRefPtr<CefFrame> frame) { return frame && OfOwnOrigin(frame->GetURL().utf8()); }

}  // namespace

MessageRouterHandler* MessageRouterHandler::GetInstance() {
    // The instance is never deleted, so the plain pointer to it that the router receives stays
    // valid.
    static MessageRouterHandler* instance = new MessageRouterHandler;
    return instance;
}

MessageRouterHandler::MessageRouterHandler() {
    CefMessageRouterConfig config;
    // AppRenderer sets the same two names for the renderer half; they have to change together.
    config.js_query_function = "cefQuery";
    config.js_cancel_function = "cefQueryCancel";
    m_router = CefMessageRouterBrowserSide::Create(config);
    m_router->AddHandler(this, false);
}

CefRefPtr<CefMessageRouterBrowserSide> MessageRouterHandler::GetRouter() { return m_router; }

void MessageRouterHandler::ExecuteIPCMessage(const std::string& function, const std::string& argument) {
    // Both go in as string literals: nothing of them is ever script.
    std::string code =
        "(function(){var s=window.VornSDK;if(s&&typeof s.onIPCMessage==='function')s.onIPCMessage(";
    // The comma and the closing text take 8 of the 32 extra bytes; the rest is room for what the
    // literals add. Heavier escaping only makes the string grow.
    code.reserve(code.size() + function.size() + argument.size() + 32);
    engine::AppendJsString(code, function);
    code += ',';
    engine::AppendJsString(code, argument);
    code += ");})();";
    // The script is converted once and shared, so neither the task nor the loop over the browsers
    // copies it.
    auto shared = std::make_shared<const CefString>(std::move(code));
    CefPostTask(TID_UI, [shared] {
        // Only the application's own documents hear the agent: the engine runs
        // the code in the document whose URL is checked here.
        for (auto& browser : CefClient::GetInstance()->GetWindowManager()->GetAllBrowsers()) {
            CefRefPtr<CefFrame> frame = browser->GetMainFrame();
            if (OwnOrigin(frame)) frame->ExecuteJavaScript(*shared, "", 0);
        }
    });
}

bool MessageRouterHandler::OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64 query_id,
                                   const CefString& request, bool,
                                   CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) {
    // True means the query has been dealt with, so each path below answers the callback once and
    // then returns it, refusals included.
    if (!OwnOrigin(frame)) {
        BRINDLE_ERROR("query " + std::to_string(query_id) + " of browser " +
                      std::to_string(browser->GetIdentifier()) + " refused: frame " +
                      (frame ? frame->GetURL().ToString() : std::string("(none)")) +
                      " is not of the application's origin");
        callback->Failure(403, "origin not allowed");
        return true;
    }
    // Made once a thread: a reader costs as much to make as a request to read.
    static thread_local std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    Json::Value call;
    std::string errors;
    const std::string& text = request.utf8();
    // The test for an object is needed because a valid document may also be an array or a number,
    // in which members cannot be looked up.
    bool parsed = reader->parse(text.data(), text.data() + text.size(), &call, &errors) && call.isObject();
    // find takes the begin and end of the name, so each added number must equal its length, as 6
    // for "method".
    const Json::Value* method = parsed ? call.find("method", "method" + 6) : nullptr;
    const Json::Value* body = parsed ? call.find("text", "text" + 4) : nullptr;
    const Json::Value* toDaemon = parsed ? call.find("toDaemon", "toDaemon" + 8) : nullptr;
    const Json::Value* wait = parsed ? call.find("wait", "wait" + 4) : nullptr;
    const char* begin = nullptr;
    const char* end = nullptr;
    // "method" and "text" are required strings. The two flags may be absent, but one that is
    // present must be a real boolean: a 1 or "true" is refused with 400.
    if (!method || !method->isString() || method->asString() != "SendIpcMessage" || !body ||
        !body->isString() || !body->getString(&begin, &end) || (toDaemon && !toDaemon->isBool()) ||
        (wait && !wait->isBool())) {
        BRINDLE_ERROR("query " + std::to_string(query_id) + " refused: not a SendIpcMessage request");
        callback->Failure(400, "bad request");
        return true;
    }
    // The begin and end pointers keep a NUL inside the text. Without flags,
    // {"method":"SendIpcMessage","text":"a"} becomes SendIpcMessage("a", true, false).
    CefClient::GetInstance()->SendIpcMessage(std::string(begin, end), toDaemon ? toDaemon->asBool() : true,
                                             wait ? wait->asBool() : false);
    // This reports that the request was accepted; the dispatch returns nothing that could be
    // passed back to the page.
    callback->Success("true");
    return true;
}

// Nothing to undo: OnQuery has answered before it returns and keeps no callback.
void MessageRouterHandler::OnQueryCanceled(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64) {}

}  // namespace brindle

#include "brindle/MessageRouterHandler.h"

#include <json/json.h>

#include <memory>

#include "JsString.h"
#include "Log.h"
#include "brindle/CefClient.h"
#include "cef/cef_task.h"

namespace brindle {
namespace {

// Pages of the application's own bundle, and no other origin, may query.
const char kOwnOrigin[] = "client://javascript/";

bool OwnOrigin(CefRefPtr<CefFrame> frame) {
    if (!frame) return false;
    std::string url = frame->GetURL().ToString();
    return url.compare(0, sizeof kOwnOrigin - 1, kOwnOrigin) == 0;
}

}  // namespace

MessageRouterHandler* MessageRouterHandler::GetInstance() {
    static MessageRouterHandler* instance = new MessageRouterHandler;
    return instance;
}

MessageRouterHandler::MessageRouterHandler() {
    CefMessageRouterConfig config;
    config.js_query_function = "cefQuery";
    config.js_cancel_function = "cefQueryCancel";
    m_router = CefMessageRouterBrowserSide::Create(config);
    m_router->AddHandler(this, false);
}

CefRefPtr<CefMessageRouterBrowserSide> MessageRouterHandler::GetRouter() { return m_router; }

void MessageRouterHandler::ExecuteIPCMessage(const std::string& function, const std::string& argument) {
    // Both go in as string literals: nothing of them is ever script.
    std::string code =
        "(function(){var s=window.VornSDK;if(s&&typeof s.onIPCMessage==='function')s.onIPCMessage(" +
        JsString(function) + "," + JsString(argument) + ");})();";
    CefPostTask(TID_UI, [code] {
        for (auto& browser : CefClient::GetInstance()->GetWindowManager()->GetAllBrowsers())
            browser->GetMainFrame()->ExecuteJavaScript(code, "", 0);
    });
}

bool MessageRouterHandler::OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64 query_id,
                                   const CefString& request, bool,
                                   CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) {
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
    const std::string text = request.ToString();
    bool parsed = reader->parse(text.data(), text.data() + text.size(), &call, &errors) && call.isObject();
    if (!parsed || call["method"] != "SendIpcMessage" || !call["text"].isString() ||
        (call.isMember("toDaemon") && !call["toDaemon"].isBool()) ||
        (call.isMember("wait") && !call["wait"].isBool())) {
        BRINDLE_ERROR("query " + std::to_string(query_id) + " refused: not a SendIpcMessage request");
        callback->Failure(400, "bad request");
        return true;
    }
    CefClient::GetInstance()->SendIpcMessage(call["text"].asString(), call.get("toDaemon", true).asBool(),
                                             call.get("wait", false).asBool());
    callback->Success("true");
    return true;
}

void MessageRouterHandler::OnQueryCanceled(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64) {}

}  // namespace brindle

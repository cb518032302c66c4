/*
 * Turns typed calls into DevTools commands for one session, and that session's events into typed
 * callbacks. Outgoing calls build a JSON object and go through Call when just success matters, or
 * straight to Connection::Send when the result is needed. Listen installs a sink that checks the
 * shape of an event before its handler sees it. Several events arrive only after the matching
 * command has been sent, such as PageEnable, RuntimeEnable, SetDiscoverTargets or FetchEnable.
 */
#include "devtools/session.h"

#include "json_read.h"
#include "link.h"
#include "modp_b64.h"

namespace devtools {

// Stops event routing to this id but does not close the target. The connection must still be alive
// at this point.
Session::~Session() { m_connection.RemoveSession(m_id); }

// Without a callback no reply is registered, so an error from the engine goes unnoticed. With one,
// the result is discarded and just success or failure is passed on.
void Session::Call(const char* method, Json::Value params, Done done) {
    if (!done) {
        m_connection.Send(m_id, method, std::move(params));
        return;
    }
    m_connection.Send(m_id, method, std::move(params),
                      [done](const Json::Value&, const Error* error) { done(error == nullptr); });
}

namespace {

using engine::json::Array;
using engine::json::Bool;
using engine::json::Int;
using engine::json::Object;
using engine::json::OptionalBool;
using engine::json::OptionalInt;
using engine::json::OptionalObject;
using engine::json::OptionalString;
using engine::json::String;

// Each reader gives false when the event does not have the shape the
// protocol gives it; the event is then dropped.

bool ReadContext(const Json::Value& p, ContextInfo& info) {
    const Json::Value* c = Object(p, "context");
    const Json::Value* aux = c ? OptionalObject(*c, "auxData") : nullptr;
    // The && chain tests both pointers before they are dereferenced, and stops at the first field
    // of the wrong type. The info may then be half filled, so callers must not use it after a
    // false return.
    return c && aux && Int(*c, "id", info.id) && OptionalString(*c, "uniqueId", info.uniqueId) &&
           OptionalString(*c, "origin", info.origin) && OptionalString(*aux, "frameId", info.frameId) &&
           OptionalBool(*aux, "isDefault", info.isDefault);
}

bool ReadException(const Json::Value& p, ExceptionInfo& info) {
    const Json::Value* d = Object(p, "exceptionDetails");
    if (!d || !OptionalInt(*d, "executionContextId", info.contextId) ||
        !OptionalString(*d, "url", info.url) || !OptionalInt(*d, "lineNumber", info.line) ||
        !OptionalInt(*d, "columnNumber", info.column))
        return false;
    const Json::Value* x = OptionalObject(*d, "exception");
    if (!x) return false;
    // The exception's own description is preferred, since the general text is often no more than
    // "Uncaught". If a description is present but is not a string, the event is rejected instead
    // of falling back to the text.
    if (engine::json::Member(*x, "description")) return String(*x, "description", info.text);
    return OptionalString(*d, "text", info.text);
}

bool ReadFrame(const Json::Value& p, FrameInfo& info) {
    const Json::Value* f = Object(p, "frame");
    std::string fragment;
    if (!f || !String(*f, "id", info.id) || !OptionalString(*f, "parentId", info.parentId) ||
        !OptionalString(*f, "url", info.url) || !OptionalString(*f, "urlFragment", fragment) ||
        !OptionalString(*f, "name", info.name) || !OptionalString(*f, "securityOrigin", info.origin))
        return false;
    // The protocol sends the fragment apart from the URL, so "/page" and "#top" are joined to
    // "/page#top".
    info.url += fragment;
    return true;
}

// Takes the target object itself, not the event's parameters, so that attachedToTarget and
// targetInfoChanged can share it. Of its fields, the id alone is required.
bool ReadTarget(const Json::Value& t, TargetInfo& info) {
    return String(t, "targetId", info.targetId) && OptionalString(t, "type", info.type) &&
           OptionalString(t, "url", info.url) && OptionalString(t, "openerId", info.openerId) &&
           OptionalString(t, "title", info.title);
}

// The request id, frame and resource type sit on the event itself, while the URL, method and
// headers sit in its "request" object. A missing method counts as GET.
bool ReadPaused(const Json::Value& p, PausedRequest& req) {
    const Json::Value* r = Object(p, "request");
    std::string fragment;
    if (!r || !String(p, "requestId", req.requestId) || !String(*r, "url", req.url) ||
        !OptionalString(*r, "urlFragment", fragment) || !OptionalString(*r, "method", req.method, "GET") ||
        !OptionalString(p, "frameId", req.frameId) || !OptionalString(p, "resourceType", req.resourceType) ||
        !OptionalString(p, "redirectedRequestId", req.redirectedFrom))
        return false;
    req.url += fragment;
    const Json::Value* headers = OptionalObject(*r, "headers");
    if (!headers) return false;
    for (auto it = headers->begin(); it != headers->end(); ++it) {
        // One header value that is not a string rejects the whole request, so a handler does not
        // see a partial header list.
        if (!it->isString()) return false;
        req.headers.emplace_back(it.name(), it->asString());
    }
    return true;
}

// Returns void, which lets the sink's branches log and leave in one statement.
void Drop(const std::string& method) { engine::NoteDropped("devtools", "a malformed " + method); }

}  // namespace

// The sink holds its own copy of the handlers and does not refer to the session. Calling Listen
// again replaces the earlier handlers for this id. Handlers that are not set are skipped, and
// methods not named here are ignored without a log line.
void Session::Listen(SessionEvents events) {
    m_connection.SetSessionSink(m_id, [events](const std::string& method, const Json::Value& p) {
        if (method == "Runtime.bindingCalled") {
            std::string name, payload;
            int context = 0;
            if (!String(p, "name", name) || !String(p, "payload", payload) ||
                !Int(p, "executionContextId", context))
                return Drop(method);
            // The context id tells the handler which frame's script called, and can be passed back
            // to Evaluate or CallFunction.
            if (events.bindingCalled) events.bindingCalled(name, payload, context);
        } else if (method == "Runtime.executionContextCreated") {
            ContextInfo info;
            if (!ReadContext(p, info)) return Drop(method);
            if (events.contextCreated) events.contextCreated(info);
        } else if (method == "Runtime.executionContextDestroyed") {
            int context = 0;
            std::string unique;
            if (!Int(p, "executionContextId", context) ||
                !OptionalString(p, "executionContextUniqueId", unique))
                return Drop(method);
            // The unique id is passed along because the numeric one is not guaranteed to be unique
            // across processes.
            if (events.contextDestroyed) events.contextDestroyed(context, unique);
        } else if (method == "Runtime.executionContextsCleared") {
            // Carries no ids: all contexts known for this session are gone at once.
            if (events.contextsCleared) events.contextsCleared();
        } else if (method == "Runtime.exceptionThrown") {
            ExceptionInfo info;
            if (!ReadException(p, info)) return Drop(method);
            if (events.exceptionThrown) events.exceptionThrown(info);
        } else if (method == "Page.frameNavigated") {
            FrameInfo info;
            if (!ReadFrame(p, info)) return Drop(method);
            if (events.frameNavigated) events.frameNavigated(info);
        } else if (method == "Page.frameAttached") {
            std::string frame, parent;
            if (!String(p, "frameId", frame) || !OptionalString(p, "parentFrameId", parent))
                return Drop(method);
            // The parent comes from the event, so a handler can build the frame tree without
            // asking for it.
            if (events.frameAttached) events.frameAttached(frame, parent);
        } else if (method == "Page.frameDetached") {
            std::string frame;
            if (!String(p, "frameId", frame)) return Drop(method);
            if (events.frameDetached) events.frameDetached(frame);
        } else if (method == "Page.frameRequestedNavigation") {
            std::string frame, reason, url;
            if (!String(p, "frameId", frame) || !OptionalString(p, "reason", reason) ||
                !OptionalString(p, "url", url))
                return Drop(method);
            if (events.navigationRequested) events.navigationRequested(frame, reason, url);
        } else if (method == "Page.loadEventFired") {
            if (events.loadEventFired) events.loadEventFired();
        } else if (method == "Target.attachedToTarget") {
            TargetInfo info;
            std::string session;
            bool waiting = false;
            const Json::Value* t = Object(p, "targetInfo");
            if (!t || !ReadTarget(*t, info) || !String(p, "sessionId", session) ||
                !OptionalBool(p, "waitingForDebugger", waiting))
                return Drop(method);
            // The session id given here is the one a new Session needs to talk to the attached
            // target. If waiting is true, the target is held until RunIfWaitingForDebugger is sent
            // on that session.
            if (events.attachedToTarget) events.attachedToTarget(info, session, waiting);
        } else if (method == "Target.detachedFromTarget") {
            std::string session;
            if (!String(p, "sessionId", session)) return Drop(method);
            if (events.detachedFromTarget) events.detachedFromTarget(session);
        } else if (method == "Target.targetDestroyed") {
            std::string target;
            if (!String(p, "targetId", target)) return Drop(method);
            if (events.targetDestroyed) events.targetDestroyed(target);
        } else if (method == "Target.targetInfoChanged") {
            TargetInfo info;
            const Json::Value* t = Object(p, "targetInfo");
            if (!t || !ReadTarget(*t, info)) return Drop(method);
            // The engine sends this event for other changes too, so a handler may be given a title
            // it already has. Targets that are not pages, such as workers, are left out.
            if (events.titleChanged && info.type == "page") events.titleChanged(info.targetId, info.title);
        } else if (method == "Fetch.requestPaused") {
            PausedRequest req;
            if (!ReadPaused(p, req)) return Drop(method);
            if (events.requestPaused) events.requestPaused(req);
        }
    });
}

// Target.targetInfoChanged and Target.targetDestroyed depend on discovery, and so do the
// titleChanged and targetDestroyed handlers.
void Session::SetDiscoverTargets(bool discover, Done done) {
    Json::Value p;
    p["discover"] = discover;
    Call("Target.setDiscoverTargets", std::move(p), done);
}

void Session::SetAutoAttach(bool autoAttach, bool waitForDebuggerOnStart, Done done) {
    Json::Value p;
    p["autoAttach"] = autoAttach;
    p["waitForDebuggerOnStart"] = waitForDebuggerOnStart;
    // Flat mode gives attached targets a sessionId on this same pipe, and Connection routes events
    // by that field. Without it their messages would come wrapped inside other events, which
    // Listen does not unpack.
    p["flatten"] = true;
    Call("Target.setAutoAttach", std::move(p), done);
}

// The callback gets the new target's id, or an empty string if the command failed or the reply had
// no usable id.
void Session::CreateTarget(const std::string& url, int width, int height, bool newWindow,
                           std::function<void(const std::string&)> done) {
    Json::Value p;
    p["url"] = url;
    // A size of zero or less is left out, so the engine picks its own.
    if (width > 0) p["width"] = width;
    if (height > 0) p["height"] = height;
    if (newWindow) p["newWindow"] = true;
    m_connection.Send(m_id, "Target.createTarget", std::move(p),
                      [done](const Json::Value& result, const Error* error) {
                          std::string target;
                          if (!error && !String(result, "targetId", target))
                              Drop("Target.createTarget reply");
                          if (done) done(target);
                      });
}

void Session::CloseTarget(const std::string& targetId, Done done) {
    Json::Value p;
    p["targetId"] = targetId;
    Call("Target.closeTarget", std::move(p), done);
}

void Session::FetchEnable(const std::vector<FetchPattern>& list, Done done) {
    Json::Value p;
    Json::Value patterns(Json::arrayValue);
    for (const auto& u : list) {
        Json::Value pattern;
        pattern["urlPattern"] = u.url;
        if (!u.resourceType.empty()) pattern["resourceType"] = u.resourceType;
        // Requests are paused before they are sent, so at that moment there is no response to look
        // at.
        pattern["requestStage"] = "Request";
        patterns.append(pattern);
    }
    p["patterns"] = patterns;
    // An empty list turns interception off. Enabling with no pattern to narrow it would not mean
    // "nothing".
    if (list.empty()) {
        Call("Fetch.disable", Json::Value(), done);
        return;
    }
    Call("Fetch.enable", std::move(p), done);
}

// Answers a paused request without the network. The id is the one from requestPaused, and it is
// used up by this call, by ContinueRequest or by FailRequest.
void Session::FulfillRequest(const std::string& requestId, int status, const Headers& headers,
                             const std::string& body) {
    Json::Value p;
    p["requestId"] = requestId;
    p["responseCode"] = status;
    Json::Value list(Json::arrayValue);
    // Headers go out as a list of pairs and not as an object, so repeated names such as Set-Cookie
    // survive in order.
    for (const auto& h : headers) {
        Json::Value entry;
        entry["name"] = h.first;
        entry["value"] = h.second;
        list.append(entry);
    }
    p["responseHeaders"] = list;
    // JSON cannot carry arbitrary bytes, so the protocol expects base64: "Hi" is sent as "SGk=".
    p["body"] = modp_b64_encode(body.data(), body.size());
    Call("Fetch.fulfillRequest", std::move(p), nullptr);
}

// Lets a paused request go on unchanged, since no overrides are sent with the id.
void Session::ContinueRequest(const std::string& requestId) {
    Json::Value p;
    p["requestId"] = requestId;
    Call("Fetch.continueRequest", std::move(p), nullptr);
}

// The reason has to be one of the protocol's own names, such as "Failed" or "Aborted"; free text
// is refused by the engine.
void Session::FailRequest(const std::string& requestId, const std::string& reason) {
    Json::Value p;
    p["requestId"] = requestId;
    p["errorReason"] = reason;
    Call("Fetch.failRequest", std::move(p), nullptr);
}

// The callback is called without a check, so it must be set. On failure it gets false, window id 0
// and default bounds.
void Session::GetWindowForTarget(const std::string& targetId,
                                 std::function<void(bool, int, const WindowBounds&)> done) {
    Json::Value p;
    p["targetId"] = targetId;
    m_connection.Send(
        m_id, "Browser.getWindowForTarget", p, [done](const Json::Value& r, const Error* error) {
            WindowBounds b;
            if (error) {
                done(false, 0, b);
                return;
            }
            const Json::Value* j = Object(r, "bounds");
            int windowId = 0;
            if (!j || !Int(r, "windowId", windowId) || !OptionalInt(*j, "left", b.left) ||
                !OptionalInt(*j, "top", b.top) || !OptionalInt(*j, "width", b.width) ||
                !OptionalInt(*j, "height", b.height) || !OptionalString(*j, "windowState", b.windowState)) {
                Drop("Browser.getWindowForTarget reply");
                // Passes fresh bounds, because b may be partly filled by the fields read before
                // the bad one.
                done(false, 0, WindowBounds());
                return;
            }
            done(true, windowId, b);
        });
}

void Session::SetWindowBounds(int windowId, const WindowBounds& bounds, Done done) {
    Json::Value p;
    p["windowId"] = windowId;
    Json::Value b(Json::objectValue);
    // The protocol refuses a position or size together with the minimized, maximized or fullscreen
    // state. Bounds of 800 by 600 with the state "maximized" therefore send the state alone.
    if (bounds.windowState.empty() || bounds.windowState == "normal") {
        // The width decides for all four fields: with a width of 0, left and top are not sent
        // either, and the window stays where it is.
        if (bounds.width > 0) {
            b["left"] = bounds.left;
            b["top"] = bounds.top;
            b["width"] = bounds.width;
            b["height"] = bounds.height;
        }
    }
    if (!bounds.windowState.empty()) b["windowState"] = bounds.windowState;
    p["bounds"] = b;
    Call("Browser.setWindowBounds", std::move(p), done);
}

void Session::CloseBrowser(Done done) { Call("Browser.close", Json::Value(), done); }

// The callback must be set. It gets false and an empty string when the command fails or the
// product is missing.
void Session::GetVersion(std::function<void(bool, const std::string&)> done) {
    m_connection.Send(m_id, "Browser.getVersion", Json::Value(),
                      [done](const Json::Value& r, const Error* error) {
                          std::string product;
                          bool ok = !error && String(r, "product", product);
                          done(ok, product);
                      });
}

void Session::PageEnable(Done done) { Call("Page.enable", Json::Value(), done); }
void Session::RuntimeEnable(Done done) { Call("Runtime.enable", Json::Value(), done); }

// Exposes a function of this name to page scripts. Calls to it come back through the bindingCalled
// handler, with the name and the string passed.
void Session::AddBinding(const std::string& name, Done done) {
    Json::Value p;
    p["name"] = name;
    Call("Runtime.addBinding", std::move(p), done);
}

// The script runs in documents created later, before their own scripts. The document already
// loaded is not touched, so this has to be sent before navigating.
void Session::AddScriptToEvaluateOnNewDocument(const std::string& source, Done done) {
    Json::Value p;
    p["source"] = source;
    Call("Page.addScriptToEvaluateOnNewDocument", std::move(p), done);
}

// Releases a target held by SetAutoAttach with waitForDebuggerOnStart. Setup that must be in place
// before the page's first script, such as bindings and new-document scripts, has to be sent
// earlier.
void Session::RunIfWaitingForDebugger(Done done) {
    Call("Runtime.runIfWaitingForDebugger", Json::Value(), done);
}

// Success means the engine answered the command without a protocol error, not that the page has
// loaded; loadEventFired reports the load.
void Session::Navigate(const std::string& url, Done done) {
    Json::Value p;
    p["url"] = url;
    Call("Page.navigate", std::move(p), done);
}

void Session::Reload(Done done) { Call("Page.reload", Json::Value(), done); }
void Session::StopLoading() { Call("Page.stopLoading", Json::Value(), nullptr); }

void Session::Evaluate(const std::string& expression, int contextId, const std::string& uniqueContextId,
                       bool userGesture, std::function<void(bool, const std::string&)> done) {
    Json::Value p;
    p["expression"] = expression;
    // The protocol accepts one of the two ids, not both, and the unique one wins. With neither,
    // the expression runs in the page's default context.
    if (!uniqueContextId.empty())
        p["uniqueContextId"] = uniqueContextId;
    else if (contextId > 0)
        p["contextId"] = contextId;
    if (userGesture) p["userGesture"] = true;
    // With nobody waiting for the result, silent mode keeps exceptions in the expression from
    // being reported as exceptionThrown events.
    if (!done) {
        p["silent"] = true;
        m_connection.Send(m_id, "Runtime.evaluate", std::move(p));
        return;
    }
    // Asks for the value itself as JSON; otherwise an object would come back as a handle that has
    // to be released later.
    p["returnByValue"] = true;
    m_connection.Send(m_id, "Runtime.evaluate", std::move(p),
                      [done](const Json::Value& r, const Error* error) {
                          const Json::Value* result = error ? nullptr : Object(r, "result");
                          // A script that throws still gives a successful reply, with
                          // exceptionDetails beside the result, so the error pointer alone is not
                          // enough.
                          if (!result || engine::json::Member(r, "exceptionDetails")) {
                              done(false, std::string());
                              return;
                          }
                          // An undefined result has no "value" member and is reported as JSON
                          // null, still with success.
                          const Json::Value* value = engine::json::Member(*result, "value");
                          done(true, engine::ToJson(value ? *value : Json::Value()));
                      });
}

// Sends the call and asks for no reply, so neither a return value nor a failure reaches the
// caller. Arguments travel as JSON values apart from the source, so strings need no quoting or
// escaping by the caller.
void Session::CallFunction(int contextId, const std::string& declaration,
                           const std::vector<Argument>& arguments) {
    Json::Value p;
    p["functionDeclaration"] = declaration;
    p["executionContextId"] = contextId;
    p["silent"] = true;
    Json::Value list(Json::arrayValue);
    for (const Argument& a : arguments) {
        Json::Value v;
        // The held type is kept, so true arrives in the script as a boolean and not as the number
        // 1 or the text "true".
        if (const bool* b = std::get_if<bool>(&a))
            v["value"] = *b;
        else if (const int* i = std::get_if<int>(&a))
            v["value"] = *i;
        else
            v["value"] = std::get<std::string>(a);
        list.append(v);
    }
    p["arguments"] = list;
    m_connection.Send(m_id, "Runtime.callFunctionOn", std::move(p));
}

// The callback must be set. The image arrives as base64 text and is decoded here, so the caller
// gets raw PNG bytes, which count only when the flag is true.
void Session::CaptureScreenshot(std::function<void(bool, const std::string&)> done) {
    Json::Value p;
    p["format"] = "png";
    m_connection.Send(m_id, "Page.captureScreenshot", std::move(p),
                      [done](const Json::Value& r, const Error* error) {
                          if (error) {
                              done(false, std::string());
                              return;
                          }
                          std::string data, png;
                          bool ok = String(r, "data", data) && modp_b64_decode(data, png);
                          done(ok, png);
                      });
}

void Session::BringToFront(Done done) { Call("Page.bringToFront", Json::Value(), done); }

void Session::SetDeviceMetrics(int width, int height, Done done) {
    Json::Value p;
    p["width"] = width;
    p["height"] = height;
    // A factor of 1 makes one CSS pixel one device pixel, so a view 800 wide is drawn 800 pixels
    // wide whatever the screen's own scale.
    p["deviceScaleFactor"] = 1;
    p["mobile"] = false;
    Call("Emulation.setDeviceMetricsOverride", std::move(p), done);
}

// While enabled, the page behaves as focused and active even if its window is in the background.
void Session::SetFocusEmulation(bool enabled, Done done) {
    Json::Value p;
    p["enabled"] = enabled;
    Call("Emulation.setFocusEmulationEnabled", std::move(p), done);
}

}  // namespace devtools

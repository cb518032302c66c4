#include "devtools/session.h"

#include "base64.h"

namespace devtools {

Session::~Session() { m_connection.RemoveSession(m_id); }

void Session::Call(const char* method, const Json::Value& params, Done done) {
    if (!done) {
        m_connection.Send(m_id, method, params);
        return;
    }
    m_connection.Send(m_id, method, params,
                      [done](const Json::Value&, const Error* error) { done(error == nullptr); });
}

void Session::Listen(SessionEvents events) {
    m_connection.SetSessionSink(m_id, [events](const std::string& method, const Json::Value& p) {
        if (method == "Runtime.bindingCalled") {
            if (events.bindingCalled)
                events.bindingCalled(p["name"].asString(), p["payload"].asString(),
                                     p["executionContextId"].asInt());
        } else if (method == "Runtime.executionContextCreated") {
            if (events.contextCreated) {
                const Json::Value& c = p["context"];
                ContextInfo info;
                info.id = c["id"].asInt();
                info.origin = c["origin"].asString();
                info.frameId = c["auxData"]["frameId"].asString();
                info.isDefault = c["auxData"]["isDefault"].asBool();
                events.contextCreated(info);
            }
        } else if (method == "Runtime.executionContextDestroyed") {
            if (events.contextDestroyed) events.contextDestroyed(p["executionContextId"].asInt());
        } else if (method == "Runtime.executionContextsCleared") {
            if (events.contextsCleared) events.contextsCleared();
        } else if (method == "Runtime.exceptionThrown") {
            if (events.exceptionThrown) {
                const Json::Value& d = p["exceptionDetails"];
                ExceptionInfo info;
                info.contextId = d["executionContextId"].asInt();
                info.text = d["exception"].isMember("description") ? d["exception"]["description"].asString()
                                                                   : d["text"].asString();
                info.url = d["url"].asString();
                info.line = d["lineNumber"].asInt();
                info.column = d["columnNumber"].asInt();
                events.exceptionThrown(info);
            }
        } else if (method == "Page.frameNavigated") {
            if (events.frameNavigated) {
                const Json::Value& f = p["frame"];
                FrameInfo info;
                info.id = f["id"].asString();
                info.parentId = f["parentId"].asString();
                info.url = f["url"].asString() + f["urlFragment"].asString();
                info.name = f["name"].asString();
                events.frameNavigated(info);
            }
        } else if (method == "Page.frameAttached") {
            if (events.frameAttached)
                events.frameAttached(p["frameId"].asString(), p["parentFrameId"].asString());
        } else if (method == "Page.frameDetached") {
            if (events.frameDetached) events.frameDetached(p["frameId"].asString());
        } else if (method == "Page.loadEventFired") {
            if (events.loadEventFired) events.loadEventFired();
        } else if (method == "Target.attachedToTarget") {
            if (events.attachedToTarget) {
                const Json::Value& t = p["targetInfo"];
                TargetInfo info;
                info.targetId = t["targetId"].asString();
                info.type = t["type"].asString();
                info.url = t["url"].asString();
                info.openerId = t["openerId"].asString();
                events.attachedToTarget(info, p["sessionId"].asString(), p["waitingForDebugger"].asBool());
            }
        } else if (method == "Target.detachedFromTarget") {
            if (events.detachedFromTarget) events.detachedFromTarget(p["sessionId"].asString());
        } else if (method == "Target.targetDestroyed") {
            if (events.targetDestroyed) events.targetDestroyed(p["targetId"].asString());
        } else if (method == "Target.targetInfoChanged") {
            if (events.titleChanged && p["targetInfo"]["type"].asString() == "page")
                events.titleChanged(p["targetInfo"]["targetId"].asString(),
                                    p["targetInfo"]["title"].asString());
        } else if (method == "Fetch.requestPaused") {
            if (events.requestPaused) {
                const Json::Value& r = p["request"];
                PausedRequest req;
                req.requestId = p["requestId"].asString();
                req.url = r["url"].asString() + r["urlFragment"].asString();
                req.method = r["method"].asString();
                req.frameId = p["frameId"].asString();
                for (const auto& name : r["headers"].getMemberNames())
                    req.headers.emplace_back(name, r["headers"][name].asString());
                events.requestPaused(req);
            }
        }
    });
}

void Session::SetDiscoverTargets(bool discover, Done done) {
    Json::Value p;
    p["discover"] = discover;
    Call("Target.setDiscoverTargets", p, done);
}

void Session::SetAutoAttach(bool autoAttach, bool waitForDebuggerOnStart, Done done) {
    Json::Value p;
    p["autoAttach"] = autoAttach;
    p["waitForDebuggerOnStart"] = waitForDebuggerOnStart;
    p["flatten"] = true;
    Call("Target.setAutoAttach", p, done);
}

void Session::CreateTarget(const std::string& url, int width, int height, bool newWindow,
                           std::function<void(const std::string&)> done) {
    Json::Value p;
    p["url"] = url;
    if (width > 0) p["width"] = width;
    if (height > 0) p["height"] = height;
    if (newWindow) p["newWindow"] = true;
    m_connection.Send(m_id, "Target.createTarget", p, [done](const Json::Value& result, const Error* error) {
        if (done) done(error ? std::string() : result["targetId"].asString());
    });
}

void Session::CloseTarget(const std::string& targetId, Done done) {
    Json::Value p;
    p["targetId"] = targetId;
    Call("Target.closeTarget", p, done);
}

void Session::FetchEnable(const std::vector<std::string>& urlPatterns, Done done) {
    Json::Value p;
    Json::Value patterns(Json::arrayValue);
    for (const auto& u : urlPatterns) {
        Json::Value pattern;
        pattern["urlPattern"] = u;
        pattern["requestStage"] = "Request";
        patterns.append(pattern);
    }
    p["patterns"] = patterns;
    if (urlPatterns.empty()) {
        Call("Fetch.disable", Json::Value(), done);
        return;
    }
    Call("Fetch.enable", p, done);
}

void Session::FulfillRequest(const std::string& requestId, int status, const Headers& headers,
                             const std::string& body) {
    Json::Value p;
    p["requestId"] = requestId;
    p["responseCode"] = status;
    Json::Value list(Json::arrayValue);
    for (const auto& h : headers) {
        Json::Value entry;
        entry["name"] = h.first;
        entry["value"] = h.second;
        list.append(entry);
    }
    p["responseHeaders"] = list;
    p["body"] = engine::Base64Encode(body);
    Call("Fetch.fulfillRequest", p, nullptr);
}

void Session::FailRequest(const std::string& requestId, const std::string& reason) {
    Json::Value p;
    p["requestId"] = requestId;
    p["errorReason"] = reason;
    Call("Fetch.failRequest", p, nullptr);
}

void Session::GetWindowForTarget(const std::string& targetId,
                                 std::function<void(bool, int, const WindowBounds&)> done) {
    Json::Value p;
    p["targetId"] = targetId;
    m_connection.Send(m_id, "Browser.getWindowForTarget", p,
                      [done](const Json::Value& r, const Error* error) {
                          WindowBounds b;
                          if (error) {
                              done(false, 0, b);
                              return;
                          }
                          const Json::Value& j = r["bounds"];
                          b.left = j["left"].asInt();
                          b.top = j["top"].asInt();
                          b.width = j["width"].asInt();
                          b.height = j["height"].asInt();
                          b.windowState = j["windowState"].asString();
                          done(true, r["windowId"].asInt(), b);
                      });
}

void Session::SetWindowBounds(int windowId, const WindowBounds& bounds, Done done) {
    Json::Value p;
    p["windowId"] = windowId;
    Json::Value b(Json::objectValue);
    if (bounds.windowState.empty() || bounds.windowState == "normal") {
        if (bounds.width > 0) {
            b["left"] = bounds.left;
            b["top"] = bounds.top;
            b["width"] = bounds.width;
            b["height"] = bounds.height;
        }
    }
    if (!bounds.windowState.empty()) b["windowState"] = bounds.windowState;
    p["bounds"] = b;
    Call("Browser.setWindowBounds", p, done);
}

void Session::CloseBrowser(Done done) { Call("Browser.close", Json::Value(), done); }

void Session::GetVersion(std::function<void(bool, const std::string&)> done) {
    m_connection.Send(m_id, "Browser.getVersion", Json::Value(),
                      [done](const Json::Value& r, const Error* error) {
                          done(error == nullptr, error ? std::string() : r["product"].asString());
                      });
}

void Session::PageEnable(Done done) { Call("Page.enable", Json::Value(), done); }
void Session::RuntimeEnable(Done done) { Call("Runtime.enable", Json::Value(), done); }

void Session::AddBinding(const std::string& name, Done done) {
    Json::Value p;
    p["name"] = name;
    Call("Runtime.addBinding", p, done);
}

void Session::AddScriptToEvaluateOnNewDocument(const std::string& source, Done done) {
    Json::Value p;
    p["source"] = source;
    Call("Page.addScriptToEvaluateOnNewDocument", p, done);
}

void Session::RunIfWaitingForDebugger(Done done) {
    Call("Runtime.runIfWaitingForDebugger", Json::Value(), done);
}

void Session::Navigate(const std::string& url, Done done) {
    Json::Value p;
    p["url"] = url;
    Call("Page.navigate", p, done);
}

void Session::Reload(Done done) { Call("Page.reload", Json::Value(), done); }
void Session::StopLoading() { Call("Page.stopLoading", Json::Value(), nullptr); }

void Session::Evaluate(const std::string& expression, int contextId, bool userGesture,
                       std::function<void(bool, const std::string&)> done) {
    Json::Value p;
    p["expression"] = expression;
    if (contextId > 0) p["contextId"] = contextId;
    if (userGesture) p["userGesture"] = true;
    if (!done) {
        p["silent"] = true;
        m_connection.Send(m_id, "Runtime.evaluate", p);
        return;
    }
    p["returnByValue"] = true;
    m_connection.Send(m_id, "Runtime.evaluate", p, [done](const Json::Value& r, const Error* error) {
        if (error || r.isMember("exceptionDetails")) {
            done(false, std::string());
            return;
        }
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        done(true, Json::writeString(builder, r["result"]["value"]));
    });
}

void Session::CallFunction(int contextId, const std::string& declaration,
                           const std::vector<Argument>& arguments) {
    Json::Value p;
    p["functionDeclaration"] = declaration;
    p["executionContextId"] = contextId;
    p["silent"] = true;
    Json::Value list(Json::arrayValue);
    for (const Argument& a : arguments) {
        Json::Value v;
        if (const bool* b = std::get_if<bool>(&a))
            v["value"] = *b;
        else if (const int* i = std::get_if<int>(&a))
            v["value"] = *i;
        else
            v["value"] = std::get<std::string>(a);
        list.append(v);
    }
    p["arguments"] = list;
    m_connection.Send(m_id, "Runtime.callFunctionOn", p);
}

void Session::CaptureScreenshot(std::function<void(bool, const std::string&)> done) {
    Json::Value p;
    p["format"] = "png";
    m_connection.Send(m_id, "Page.captureScreenshot", p, [done](const Json::Value& r, const Error* error) {
        if (error) {
            done(false, std::string());
            return;
        }
        std::string png;
        bool ok = engine::Base64Decode(r["data"].asString(), png);
        done(ok, png);
    });
}

void Session::BringToFront(Done done) { Call("Page.bringToFront", Json::Value(), done); }

void Session::SetDeviceMetrics(int width, int height, Done done) {
    Json::Value p;
    p["width"] = width;
    p["height"] = height;
    p["deviceScaleFactor"] = 1;
    p["mobile"] = false;
    Call("Emulation.setDeviceMetricsOverride", p, done);
}

void Session::SetFocusEmulation(bool enabled, Done done) {
    Json::Value p;
    p["enabled"] = enabled;
    Call("Emulation.setFocusEmulationEnabled", p, done);
}

}  // namespace devtools

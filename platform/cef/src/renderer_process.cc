#include "renderer_process.h"

#include <CoreFoundation/CoreFoundation.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cef/cef_process_message.h"
#include "main_loop.h"
#include "wire.h"

namespace engine {
namespace {

RendererProcess* g_renderer = nullptr;

class Exception : public CefV8Exception {
public:
    Exception(const Json::Value& m)
        : m_text(m["text"].asString()),
          m_url(m["url"].asString()),
          m_line(m["line"].asInt()),
          m_column(m["column"].asInt()) {}
    CefString GetMessage() override { return m_text; }
    CefString GetSourceLine() override { return CefString(); }
    CefString GetScriptResourceName() override { return m_url; }
    int GetLineNumber() override { return m_line; }
    int GetStartColumn() override { return m_column; }

private:
    std::string m_text, m_url;
    int m_line, m_column;
    IMPLEMENT_REFCOUNTING(Exception);
};

class EmptyStackTrace : public CefV8StackTrace {
public:
    int GetFrameCount() override { return 0; }
    CefRefPtr<CefV8StackFrame> GetFrame(int) override { return nullptr; }

private:
    IMPLEMENT_REFCOUNTING(EmptyStackTrace);
};

int Connect(const std::string& path) {
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

RendererProcess* RendererProcess::Get() { return g_renderer; }

int RendererProcess::Run(CefRefPtr<CefApp> app, const std::string& channelPath) {
    int fd = Connect(channelPath);
    if (fd < 0) {
        std::fprintf(stderr, "[engine] cannot reach the browser process at %s\n", channelPath.c_str());
        return 1;
    }
    RendererProcess* p = new RendererProcess;
    g_renderer = p;
    p->m_app = app;
    p->m_handler = app ? app->GetRenderProcessHandler() : nullptr;
    p->m_link.reset(new Link(fd));
    p->m_link->Start([p](const Json::Value& m) { p->OnMessage(m); },
                     [] { CFRunLoopStop(CFRunLoopGetMain()); });
    CFRunLoopRun();
    p->m_link.reset();
    g_renderer = nullptr;
    delete p;
    return 0;
}

bool RendererProcess::RegisterExtension(const std::string& name, const std::string& code) {
    if (!m_inWebKitInit || name.empty() || code.empty()) return false;
    for (const auto& e : m_extensions)
        if (e.name == name) return false;
    m_extensions.push_back(Extension{name, code});
    return true;
}

bool RendererProcess::AddRouter(PageCallTarget* router, const std::string& query, const std::string& cancel) {
    if (!m_inWebKitInit) return false;
    for (const auto& r : m_routers)
        if (r.query == query || r.cancel == cancel || r.query == cancel || r.cancel == query) return false;
    m_routers.push_back(Router{router, query, cancel});
    return true;
}

void RendererProcess::RemoveRouter(PageCallTarget* router) {
    for (auto& r : m_routers)
        if (r.target == router) r.target = nullptr;
}

void RendererProcess::Send(const Json::Value& message) {
    if (m_link) m_link->Send(message);
}

CefRefPtr<RendererContext> RendererProcess::FindContext(int uid) {
    auto it = m_contexts.find(uid);
    return it == m_contexts.end() ? nullptr : it->second;
}

CefRefPtr<RendererBrowser> RendererProcess::FindBrowser(int id) {
    auto it = m_browsers.find(id);
    return it == m_browsers.end() ? nullptr : it->second;
}

CefRefPtr<RendererFrame> RendererProcess::FrameOf(CefRefPtr<RendererBrowser> b, int64 id) {
    auto it = b->m_frames.find(id);
    if (it != b->m_frames.end()) return it->second;
    CefRefPtr<RendererFrame> f = new RendererFrame(b->m_id, id);
    b->m_frames[id] = f;
    return f;
}

void RendererProcess::OnMessage(const Json::Value& m) {
    const std::string t = m["t"].asString();
    if (t == "init") {
        if (m_handler) {
            CefRefPtr<CefListValue> extra = CefListValue::Create();
            ListFromJson(m["extra"], extra);
            m_handler->OnRenderThreadCreated(extra);
            m_inWebKitInit = true;
            m_handler->OnWebKitInitialized();
            m_inWebKitInit = false;
        }
        Json::Value ready;
        ready["t"] = "ready";
        ready["routers"] = Json::Value(Json::arrayValue);
        for (const auto& r : m_routers) {
            Json::Value j;
            j["query"] = r.query;
            j["cancel"] = r.cancel;
            ready["routers"].append(j);
        }
        ready["extensions"] = Json::Value(Json::arrayValue);
        for (const auto& e : m_extensions) {
            Json::Value j;
            j["name"] = e.name;
            j["code"] = e.code;
            ready["extensions"].append(j);
        }
        Send(ready);
        return;
    }
    if (t == "browserCreated") {
        CefRefPtr<RendererBrowser> b = new RendererBrowser(m["browser"].asInt(), m["popup"].asBool());
        const Json::Value& f = m["frame"];
        CefRefPtr<RendererFrame> main = FrameOf(b, f["id"].asInt64());
        main->m_main = true;
        main->m_url = f["url"].asString();
        main->m_name = f["name"].asString();
        b->m_main = main;
        m_browsers[b->m_id] = b;
        if (m_handler) m_handler->OnBrowserCreated(b.get());
        return;
    }
    CefRefPtr<RendererBrowser> b = FindBrowser(m["browser"].asInt());
    if (!b) return;
    if (t == "frame") {
        const Json::Value& j = m["frame"];
        CefRefPtr<RendererFrame> f = FrameOf(b, j["id"].asInt64());
        f->m_parent = j["parent"].asInt64();
        f->m_url = j["url"].asString();
        f->m_name = j["name"].asString();
        f->m_main = j["main"].asBool();
        if (f->m_main) b->m_main = f;
    } else if (t == "frameDetached") {
        auto it = b->m_frames.find(m["frame"].asInt64());
        if (it != b->m_frames.end() && !it->second->m_main) {
            it->second->m_valid = false;
            b->m_frames.erase(it);
        }
    } else if (t == "contextCreated") {
        CefRefPtr<RendererFrame> f = FrameOf(b, m["frame"].asInt64());
        CefRefPtr<RendererContext> c = new RendererContext(m["context"].asInt(), b, f);
        m_contexts[c->m_uid] = c;
        f->m_context = c->m_uid;
        if (m_handler) m_handler->OnContextCreated(b.get(), f.get(), c.get());
    } else if (t == "contextReleased") {
        CefRefPtr<RendererContext> c = FindContext(m["context"].asInt());
        if (!c) return;
        if (m_handler) m_handler->OnContextReleased(b.get(), c->m_frame.get(), c.get());
        c->m_valid = false;
        if (c->m_frame->m_context == c->m_uid) c->m_frame->m_context = 0;
        m_contexts.erase(c->m_uid);
    } else if (t == "exception") {
        CefRefPtr<RendererContext> c = FindContext(m["context"].asInt());
        if (!c || !m_handler) return;
        m_handler->OnUncaughtException(b.get(), c->m_frame.get(), c.get(), new Exception(m),
                                       new EmptyStackTrace());
    } else if (t == "query") {
        CefRefPtr<RendererContext> c = FindContext(m["context"].asInt());
        size_t index = m["router"].asUInt();
        if (!c || index >= m_routers.size() || !m_routers[index].target) return;
        m_routers[index].target->OnPageCall(b.get(), c->m_frame.get(), c.get(), m["payload"].asString());
    } else if (t == "message") {
        if (!m_handler) return;
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(m["name"].asString());
        ListFromJson(m["args"], message->GetArgumentList());
        m_handler->OnProcessMessageReceived(b.get(), PID_BROWSER, message);
    } else if (t == "browserDestroyed") {
        if (m_handler) m_handler->OnBrowserDestroyed(b.get());
        b->m_valid = false;
        for (auto& f : b->m_frames) f.second->m_valid = false;
        m_browsers.erase(b->m_id);
    }
}

// ---- renderer-side objects -------------------------------------------------

CefRefPtr<CefFrame> RendererFrame::GetParent() {
    CefRefPtr<CefBrowser> b = GetBrowser();
    return b && m_parent >= 0 ? b->GetFrame(m_parent) : nullptr;
}

CefRefPtr<CefBrowser> RendererFrame::GetBrowser() {
    RendererProcess* p = RendererProcess::Get();
    return p ? p->FindBrowser(m_browserId).get() : nullptr;
}

void RendererFrame::ExecuteJavaScript(const CefString& code, const CefString&, int) {
    RendererProcess* p = RendererProcess::Get();
    if (!p) return;
    Json::Value m;
    m["t"] = "exec";
    m["browser"] = m_browserId;
    m["frame"] = static_cast<Json::Int64>(m_id);
    m["code"] = code.ToString();
    p->Send(m);
}

void RendererFrame::LoadURL(const CefString& url) {
    ExecuteJavaScript("location.href = " + JsString(url.ToString()) + ";", "", 0);
}

CefRefPtr<CefV8Context> RendererFrame::GetV8Context() {
    RendererProcess* p = RendererProcess::Get();
    if (!p || !m_context) return nullptr;
    return p->FindContext(m_context).get();
}

CefRefPtr<CefFrame> RendererBrowser::GetFrame(int64 identifier) {
    auto it = m_frames.find(identifier);
    return it == m_frames.end() ? nullptr : it->second.get();
}

void RendererBrowser::GetFrameIdentifiers(std::vector<int64>& identifiers) {
    identifiers.clear();
    for (auto& f : m_frames) identifiers.push_back(f.first);
}

void RendererBrowser::Reload() {
    if (m_main) m_main->ExecuteJavaScript("location.reload();", "", 0);
}

bool RendererBrowser::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
    RendererProcess* p = RendererProcess::Get();
    if (!p || !m_valid || target_process != PID_BROWSER || !message) return false;
    Json::Value m;
    m["t"] = "message";
    m["browser"] = m_id;
    m["name"] = message->GetName().ToString();
    m["args"] = ListToJson(message->GetArgumentList());
    p->Send(m);
    return true;
}

bool RendererContext::IsSame(CefRefPtr<CefV8Context> that) {
    RendererContext* other = dynamic_cast<RendererContext*>(that.get());
    return other && other->m_uid == m_uid;
}

void RendererContext::Eval(const CefString& code) {
    RendererProcess* p = RendererProcess::Get();
    if (!p || !m_valid) return;
    Json::Value m;
    m["t"] = "eval";
    m["browser"] = m_browser->m_id;
    m["context"] = m_uid;
    m["code"] = code.ToString();
    p->Send(m);
}

void RendererContext::Answer(const std::string& key, int id, bool ok, const std::string& text, int code) {
    RendererProcess* p = RendererProcess::Get();
    if (!p || !m_valid) return;
    Json::Value m;
    m["t"] = "answer";
    m["browser"] = m_browser->m_id;
    m["context"] = m_uid;
    m["key"] = key;
    m["id"] = id;
    m["ok"] = ok;
    m["text"] = text;
    m["code"] = code;
    p->Send(m);
}

}  // namespace engine

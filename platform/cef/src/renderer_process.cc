/*
 * Runs the renderer process: it connects to the browser process and turns each message from there
 * into calls of the application's render process handler. Run serves the main run loop until the
 * link closes; OnMessage takes the init first, then hands what concerns a known browser to
 * OnBrowserMessage. The maps of browsers, frames and contexts mirror what those messages report.
 * The renderer-side objects hold no page themselves: their methods look things up in these maps or
 * send a message back over the link.
 */
#include "renderer_process.h"

#include <CoreFoundation/CoreFoundation.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cef/cef_dom.h"
#include "cef/cef_process_message.h"
#include "json_read.h"
#include "main_loop.h"
#include "request_impl.h"
#include "script/JsString.h"
#include "wire.h"

namespace engine {
namespace {

// Set only while Run is serving; the objects below check Get() for null because the application
// may keep them longer.
RendererProcess* g_renderer = nullptr;

class Exception : public CefV8Exception {
public:
    Exception(std::string text, std::string url, int line, int column)
        : m_text(std::move(text)), m_url(std::move(url)), m_line(line), m_column(column) {}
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

// Stands in where the handler expects a stack trace object, as the exception message carries no
// frames.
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
    // A path that does not fit with its terminating zero is refused; snprintf would cut it short
    // and the connect would go to another name.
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

// Returns 1 when the browser process cannot be reached, and 0 once the link has closed, which is
// what stops the loop.
int RendererProcess::Run(CefRefPtr<CefApp> app, const std::string& channelPath) {
    int fd = Connect(channelPath);
    if (fd < 0) {
        std::fprintf(stderr, "[engine] cannot reach the browser process at %s\n", channelPath.c_str());
        return 1;
    }
    RendererProcess* p = new RendererProcess;
    // Set before the link starts, so that application code called from a message already finds the
    // process through Get().
    g_renderer = p;
    p->m_app = app;
    p->m_handler = app ? app->GetRenderProcessHandler() : nullptr;
    p->m_link.reset(new Link(fd));
    p->m_link->Start([p](const Json::Value& m) { p->OnMessage(m); },
                     [] { CFRunLoopStop(CFRunLoopGetMain()); });
    CFRunLoopRun();
    // The link goes first because its handler uses `p`. The global is cleared before the delete,
    // so a router destroyed along with the application object finds null in Get() and does not
    // call into a process object that is being destroyed.
    p->m_link.reset();
    g_renderer = nullptr;
    delete p;
    return 0;
}

// Accepted only during OnWebKitInitialized, since the "ready" message that lists the extensions
// leaves right after it and is sent once. The first extension of a name stays; a second is
// refused.
bool RendererProcess::RegisterExtension(const std::string& name, const std::string& code) {
    if (!m_inWebKitInit || name.empty() || code.empty()) return false;
    for (const auto& e : m_extensions)
        if (e.name == name) return false;
    m_extensions.push_back(Extension{name, code});
    return true;
}

// Neither name may be in use by another router, in either role: beside a router with query "a" and
// cancel "b", one with query "b" is refused. The position in m_routers is the number by which
// later messages name the router.
bool RendererProcess::AddRouter(PageCallTarget* router, const std::string& query, const std::string& cancel) {
    if (!m_inWebKitInit) return false;
    for (const auto& r : m_routers)
        if (r.query == query || r.cancel == cancel || r.query == cancel || r.cancel == query) return false;
    m_routers.push_back(Router{router, query, cancel});
    return true;
}

// The entry stays with a null target, because erasing it would shift the numbers of the routers
// behind it: with router 0 gone, router 1 must still be 1.
void RendererProcess::RemoveRouter(PageCallTarget* router) {
    for (auto& r : m_routers)
        if (r.target == router) r.target = nullptr;
}

// Does nothing once Run has let go of the link. The link's own result is not passed on.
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

// Never gives null: a frame is created on its first mention, whichever message that is. Its url
// and name are filled in when a "frame" message brings them.
CefRefPtr<RendererFrame> RendererProcess::FrameOf(CefRefPtr<RendererBrowser> b, int64 id) {
    auto it = b->m_frames.find(id);
    if (it != b->m_frames.end()) return it->second;
    CefRefPtr<RendererFrame> f = new RendererFrame(b->m_id, id);
    b->m_frames[id] = f;
    return f;
}

namespace {

// A node of a focus change, as the page reported it.
class FocusedNode : public CefDOMNode {
public:
    FocusedNode(bool editable, std::string tag) : m_editable(editable), m_tag(std::move(tag)) {}
    bool IsElement() override { return true; }
    bool IsEditable() override { return m_editable; }
    CefString GetName() override { return m_tag; }
    CefString GetElementTagName() override { return m_tag; }

private:
    bool m_editable;
    std::string m_tag;
    IMPLEMENT_REFCOUNTING(FocusedNode);
};

// On false some of the outputs may already be set, so callers drop the whole message.
bool ReadFrame(const Json::Value& f, int64_t& id, int64_t& parent, std::string& url, std::string& name,
               bool& main) {
    return json::Int64(f, "id", id) && json::Int64(f, "parent", parent) && json::String(f, "url", url) &&
           json::String(f, "name", name) && json::Bool(f, "main", main);
}

}  // namespace

// Dropped messages are noted with at most 20 characters of their type, which keeps an overlong
// type out of the note.
void RendererProcess::OnMessage(const Json::Value& m) {
    std::string t;
    if (!json::String(m, "t", t)) return NoteDropped("renderer", "a message without a type");
    if (t == "init") return OnInit(m);
    // The handler's order: nothing reaches it before its thread and WebKit
    // have started.
    if (!m_initialized) return NoteDropped("renderer", "a " + t.substr(0, 20) + " before the init");
    int browserId;
    if (!json::Int(m, "browser", browserId))
        return NoteDropped("renderer", "a " + t.substr(0, 20) + " without a browser");
    if (t == "browserCreated") {
        bool popup;
        int64_t frameId, parent;
        std::string url, name;
        bool main;
        const Json::Value* f = json::Object(m, "frame");
        if (!json::Bool(m, "popup", popup) || !f || !ReadFrame(*f, frameId, parent, url, name, main))
            return NoteDropped("renderer", "a malformed browserCreated");
        // Replacing the entry would leave the application holding a browser that the later
        // messages no longer reach.
        if (m_browsers.count(browserId)) return NoteDropped("renderer", "a browser created twice");
        CefRefPtr<RendererBrowser> b = new RendererBrowser(browserId, popup);
        CefRefPtr<RendererFrame> frame = FrameOf(b, frameId);
        // The frame that comes with a new browser is its main frame, whatever the message's own
        // flag says.
        frame->m_main = true;
        frame->m_url = url;
        frame->m_name = name;
        b->m_main = frame;
        // Filed before the handler is called, so that frame->GetBrowser() already works inside
        // OnBrowserCreated.
        m_browsers[b->m_id] = b;
        if (m_handler) m_handler->OnBrowserCreated(b.get());
        return;
    }
    CefRefPtr<RendererBrowser> b = FindBrowser(browserId);
    // A message for a browser not in the map, such as one already destroyed, is dropped without a
    // note.
    if (!b) return;
    OnBrowserMessage(t, b, m);
}

void RendererProcess::OnInit(const Json::Value& m) {
    // One renderer thread, one WebKit: a second start would make the
    // application build its routers again over the ones the pages use.
    if (m_initialized) return NoteDropped("renderer", "a second init");
    const Json::Value* extraJson = json::Array(m, "extra");
    CefRefPtr<CefListValue> extra = CefListValue::Create();
    // Checked before m_initialized is set, so after a malformed init a proper one is still
    // accepted.
    if (!extraJson || !ListFromJson(*extraJson, extra)) return NoteDropped("renderer", "a malformed init");
    m_initialized = true;
    if (m_handler) {
        m_handler->OnRenderThreadCreated(extra);
        // Opens the only window in which RegisterExtension and AddRouter accept anything; it
        // closes before their lists are sent.
        m_inWebKitInit = true;
        m_handler->OnWebKitInitialized();
        m_inWebKitInit = false;
    }
    Json::Value ready;
    ready["t"] = "ready";
    ready["routers"] = Json::Value(Json::arrayValue);
    // The order matters: the browser side hears of the routers in the order of m_routers, and
    // "query", "cancel" and "served" messages name them by that index.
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
}

// Each branch reads and checks its fields before it acts, so a malformed message changes nothing
// here.
void RendererProcess::OnBrowserMessage(const std::string& t, CefRefPtr<RendererBrowser> b,
                                       const Json::Value& m) {
    int64_t frameId = -1;
    int contextId = 0;
    if (t == "frame") {
        int64_t id, parent;
        std::string url, name;
        bool main;
        const Json::Value* j = json::Object(m, "frame");
        if (!j || !ReadFrame(*j, id, parent, url, name, main))
            return NoteDropped("renderer", "a malformed frame");
        CefRefPtr<RendererFrame> f = FrameOf(b, id);
        f->m_parent = parent;
        f->m_url = url;
        f->m_name = name;
        f->m_main = main;
        // Reload goes through m_main, so it has to follow when another frame becomes the main one.
        if (f->m_main) b->m_main = f;
    } else if (t == "frameDetached") {
        if (!json::Int64(m, "frame", frameId)) return NoteDropped("renderer", "a malformed frameDetached");
        auto it = b->m_frames.find(frameId);
        // The main frame is kept, as m_main still refers to it. Another frame is marked invalid
        // before it is erased, because the application may hold a reference to it.
        if (it != b->m_frames.end() && !it->second->m_main) {
            it->second->m_valid = false;
            b->m_frames.erase(it);
        }
    } else if (t == "contextCreated") {
        if (!json::Int64(m, "frame", frameId) || !json::Int(m, "context", contextId))
            return NoteDropped("renderer", "a malformed contextCreated");
        if (m_contexts.count(contextId)) return NoteDropped("renderer", "a context created twice");
        CefRefPtr<RendererFrame> f = FrameOf(b, frameId);
        CefRefPtr<RendererContext> c = new RendererContext(contextId, b, f);
        // The context is filed and linked to its frame before the handler runs, so GetV8Context
        // works inside OnContextCreated.
        m_contexts[c->m_uid] = c;
        f->m_context = c->m_uid;
        if (m_handler) m_handler->OnContextCreated(b.get(), f.get(), c.get());
        // The browser side opens the page functions of the routers that
        // serve the context, and closes the others'.
        Json::Value served;
        served["t"] = "served";
        served["browser"] = b->m_id;
        served["context"] = c->m_uid;
        served["routers"] = Json::Value(Json::arrayValue);
        // Asked only after the handler has returned, since a router serves a context once its own
        // OnContextCreated has been called. If only the second of two routers does, the list is
        // [1]. A removed router is skipped but keeps its index.
        for (size_t i = 0; i < m_routers.size(); ++i)
            if (m_routers[i].target && m_routers[i].target->Serves(c.get()))
                served["routers"].append(static_cast<Json::UInt>(i));
        Send(served);
    } else if (t == "contextReleased") {
        if (!json::Int(m, "context", contextId))
            return NoteDropped("renderer", "a malformed contextReleased");
        CefRefPtr<RendererContext> c = FindContext(contextId);
        if (!c) return;
        // The handler runs while the context is still valid and filed, so it can compare it and
        // evaluate in it. Only then is it marked invalid, for references the application keeps.
        if (m_handler) m_handler->OnContextReleased(b.get(), c->m_frame.get(), c.get());
        c->m_valid = false;
        // The frame may have a newer context by now: if 6 was created before 5 is released, the
        // frame must go on pointing to 6.
        if (c->m_frame->m_context == c->m_uid) c->m_frame->m_context = 0;
        m_contexts.erase(c->m_uid);
    } else if (t == "exception") {
        std::string text, url;
        int line, column;
        if (!json::Int(m, "context", contextId) || !json::String(m, "text", text) ||
            !json::String(m, "url", url) || !json::Int(m, "line", line) || !json::Int(m, "column", column))
            return NoteDropped("renderer", "a malformed exception");
        CefRefPtr<RendererContext> c = FindContext(contextId);
        // Without a known context or a handler there is nobody to tell, so the report ends here.
        if (!c || !m_handler) return;
        m_handler->OnUncaughtException(b.get(), c->m_frame.get(), c.get(),
                                       new Exception(text, url, line, column), new EmptyStackTrace());
    } else if (t == "query" || t == "cancel") {
        int router, id;
        bool persistent = false;
        // The digit for persistence is required of a query only; a cancel has none to give.
        if (!json::Int(m, "context", contextId) || !json::Int(m, "router", router) ||
            !json::Int(m, "id", id) || (t == "query" && !json::Bool(m, "persistent", persistent)))
            return NoteDropped("renderer", "a malformed " + t);
        CefRefPtr<RendererContext> c = FindContext(contextId);
        // The index comes from the message, so it is checked against the list before use. A null
        // target belongs to a router that has been removed.
        if (!c || router < 0 || static_cast<size_t>(router) >= m_routers.size() || !m_routers[router].target)
            return;
        // This only keeps the router's record of pending requests; the answer comes later as a
        // "message".
        if (t == "query")
            m_routers[router].target->OnQuery(c.get(), id, persistent);
        else
            m_routers[router].target->OnCancel(c.get(), id);
    } else if (t == "message") {
        std::string name;
        const Json::Value* args = json::Array(m, "args");
        if (!json::String(m, "name", name) || !args) return NoteDropped("renderer", "a malformed message");
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
        if (!ListFromJson(*args, message->GetArgumentList()))
            return NoteDropped("renderer", "a message with malformed arguments");
        // Answers to router queries take this way too: the application's handler has to pass the
        // message on to its router, or the page never hears of them.
        if (m_handler) m_handler->OnProcessMessageReceived(b.get(), PID_BROWSER, message);
    } else if (t == "load") {
        std::string state;
        int status = 0;
        if (!json::Int64(m, "frame", frameId) || !json::String(m, "state", state) ||
            !json::OptionalInt(m, "status", status) || (state != "start" && state != "end"))
            return NoteDropped("renderer", "a malformed load");
        CefRefPtr<RendererFrame> f = FrameOf(b, frameId);
        CefRefPtr<CefLoadHandler> load = m_handler ? m_handler->GetLoadHandler() : nullptr;
        if (!load) return;
        // Back and forward are reported as unavailable in both states. The state change comes
        // before the start or end call, and a missing status reaches OnLoadEnd as 0.
        load->OnLoadingStateChange(b.get(), state == "start", false, false);
        if (state == "start")
            load->OnLoadStart(b.get(), f.get());
        else
            load->OnLoadEnd(b.get(), f.get(), status);
    } else if (t == "navigation") {
        int id, type;
        std::string url, method;
        bool redirect;
        // The range check has to come before the cast, which would otherwise make a
        // cef_navigation_type_t of any number.
        if (!json::Int64(m, "frame", frameId) || !json::Int(m, "id", id) || !json::Int(m, "type", type) ||
            !json::String(m, "url", url) || !json::String(m, "method", method) ||
            !json::Bool(m, "redirect", redirect) || type < NAVIGATION_LINK_CLICKED || type > NAVIGATION_OTHER)
            return NoteDropped("renderer", "a malformed navigation");
        CefRefPtr<RendererFrame> f = FrameOf(b, frameId);
        CefRefPtr<RequestImpl> request = new RequestImpl();
        request->SetURL(url);
        request->SetMethod(method);
        // Without a handler the navigation goes ahead. Every well-formed request gets a
        // "navigated" reply with its own id, by which the other end can match the two.
        bool cancel =
            m_handler && m_handler->OnBeforeNavigation(b.get(), f.get(), request.get(),
                                                       static_cast<cef_navigation_type_t>(type), redirect);
        Json::Value done;
        done["t"] = "navigated";
        done["id"] = id;
        done["cancel"] = cancel;
        Send(done);
    } else if (t == "focus") {
        const Json::Value* node = json::Member(m, "node");
        bool editable = false;
        std::string tag;
        // A null node means that nothing has the focus and reaches the handler as a null pointer;
        // a missing node makes the message malformed.
        if (!json::Int64(m, "frame", frameId) || !node ||
            !(node->isNull() || (json::Bool(*node, "editable", editable) && json::String(*node, "tag", tag))))
            return NoteDropped("renderer", "a malformed focus");
        CefRefPtr<RendererFrame> f = FrameOf(b, frameId);
        if (m_handler)
            m_handler->OnFocusedNodeChanged(b.get(), f.get(),
                                            node->isNull() ? nullptr : new FocusedNode(editable, tag));
    } else if (t == "browserDestroyed") {
        // The handler sees the browser while it is still valid. The browser and its frames are
        // then marked invalid, since the application may keep references to them after the map
        // lets go.
        if (m_handler) m_handler->OnBrowserDestroyed(b.get());
        b->m_valid = false;
        for (auto& f : b->m_frames) f.second->m_valid = false;
        m_browsers.erase(b->m_id);
    } else {
        NoteDropped("renderer", "a message of an unknown type");
    }
}

// ---- renderer-side objects -------------------------------------------------

CefRefPtr<CefFrame> RendererFrame::GetParent() {
    // A negative m_parent means no parent. The parent is looked up at each call, so one that has
    // been detached gives null.
    CefRefPtr<CefBrowser> b = GetBrowser();
    return b && m_parent >= 0 ? b->GetFrame(m_parent) : nullptr;
}

// A frame knows its browser by id only. The browser holds its frames by reference, and a reference
// back would keep both alive for good. After the browser is destroyed this gives null.
CefRefPtr<CefBrowser> RendererFrame::GetBrowser() {
    RendererProcess* p = RendererProcess::Get();
    return p ? p->FindBrowser(m_browserId).get() : nullptr;
}

// Only sends the code off: it runs after this returns, no result comes back, and the script url
// and line are not passed on.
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
    // JsString turns the url into a string literal, so quotes in it stay part of the url instead
    // of ending the script's string.
    ExecuteJavaScript("location.href = " + JsString(url.ToString()) + ";", "", 0);
}

CefRefPtr<CefV8Context> RendererFrame::GetV8Context() {
    RendererProcess* p = RendererProcess::Get();
    // An m_context of 0 means that the frame has no context at present.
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

// True says that the message was handed to the link, not that it has arrived. An invalid browser,
// another target process or a null message gives false.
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

// Compares uids rather than pointers; null or a context of another class is never the same.
bool RendererContext::IsSame(CefRefPtr<CefV8Context> that) {
    RendererContext* other = dynamic_cast<RendererContext*>(that.get());
    return other && other->m_uid == m_uid;
}

// Unlike ExecuteJavaScript, which names a frame, this names the context by uid, so the code is not
// meant for whatever document the frame shows next. A released context sends nothing.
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

// Carries the answer as separate fields instead of script text, so `text` needs no quoting here.
// `key` is the router's m_key and tells apart the routers that share a context.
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

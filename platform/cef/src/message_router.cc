/*
 * Pairs the queries a page makes with the answers of the application's handlers, through one
 * router object in each process. BrowserRouter files each query in m_queries, offers it to the
 * handlers in turn and sends the answer back under the page's own context and request ids.
 * RendererRouter hears of the same queries and cancels from RendererProcess, records them per
 * context, and lets an answer through to the page only while its record stands. An entry ends with
 * its final answer or its cancel, and an answer that finds no entry is dropped.
 */
#include <map>
#include <vector>

#include "browser_process.h"
#include "cef/wrapper/cef_message_router.h"
#include "json_read.h"
#include "link.h"
#include "main_loop.h"
#include "renderer_process.h"
#include "script/JsString.h"

// The two sides exchange process messages named after the page functions:
//   "<query>Msg"  renderer -> browser: context, frame, request id, request, persistent
//                 browser -> renderer: context, request id, success, text, error code
//   "<cancel>Msg" renderer -> browser: context, request id (-1: all of the context)
// The renderer -> browser messages leave from the page functions themselves
// (the engine makes them where the page's call arrives, browser_process.cc),
// so a query reaches its handler with one crossing and its answer comes
// back through the renderer process's handler with one.

namespace engine {
namespace {

// Both names become message names: if they were equal, BrowserRouter would read a cancel as a
// query.
bool ValidConfig(const CefMessageRouterConfig& c) {
    return !c.js_query_function.empty() && !c.js_cancel_function.empty() &&
           c.js_query_function != c.js_cancel_function;
}

// Gives 0 for null and for a context of another class. OnContextCreated files nothing under 0, so
// later lookups with it fail.
int ContextUid(CefRefPtr<CefV8Context> context) {
    RendererContext* c = dynamic_cast<RendererContext*>(context.get());
    return c ? c->m_uid : 0;
}

// ---- browser side ----------------------------------------------------------

class BrowserRouter : public CefMessageRouterBrowserSide {
public:
    explicit BrowserRouter(const CefMessageRouterConfig& config)
        : m_queryMsg(config.js_query_function.ToString() + "Msg"),
          m_cancelMsg(config.js_cancel_function.ToString() + "Msg") {}

    // Handlers are asked in list order. The pointers are not owned: a handler must live until
    // RemoveHandler has returned.
    bool AddHandler(Handler* handler, bool first) override {
        if (!handler) return false;
        for (Handler* h : m_handlers)
            if (h == handler) return false;
        if (first) {
            m_handlers.insert(m_handlers.begin(), handler);
        } else {
            m_handlers.push_back(handler);
        }
        return true;
    }

    // The handler leaves the list first, yet still gets OnQueryCanceled for its queries within
    // this call. The erase invalidates `it`, hence the return from inside the loop.
    bool RemoveHandler(Handler* handler) override {
        for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
            if (*it != handler) continue;
            m_handlers.erase(it);
            CancelPending(nullptr, handler);
            return true;
        }
        return false;
    }

    // A null browser or handler matches any, so two nulls cancel everything. The ids are collected
    // first because Cancel erases from m_queries and calls the handler, which may change the map
    // too; iterators held across that could dangle.
    void CancelPending(CefRefPtr<CefBrowser> browser, Handler* handler) override {
        std::vector<int64> ids;
        for (auto& q : m_queries) {
            if (browser && q.second.browser->GetIdentifier() != browser->GetIdentifier()) continue;
            if (handler && q.second.handler != handler) continue;
            ids.push_back(q.first);
        }
        for (int64 id : ids) Cancel(id);
    }

    // Filters as CancelPending does. A query still being offered has no handler yet and is missed
    // when one is given.
    int GetPendingCount(CefRefPtr<CefBrowser> browser, Handler* handler) override {
        int n = 0;
        for (auto& q : m_queries) {
            if (browser && q.second.browser->GetIdentifier() != browser->GetIdentifier()) continue;
            if (handler && q.second.handler != handler) continue;
            ++n;
        }
        return n;
    }

    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override { CancelPending(browser, nullptr); }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser) override {
        CancelPending(browser, nullptr);
    }

    // True means that the message bears one of the router's names, even if it was malformed and
    // dropped; false leaves it to the caller.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        if (!browser || !message) return false;
        const std::string name = message->GetName().ToString();
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        if (name == m_queryMsg) {
            if (args->GetType(0) != VTYPE_INT || args->GetType(1) != VTYPE_INT ||
                args->GetType(2) != VTYPE_INT || args->GetType(3) != VTYPE_STRING ||
                args->GetType(4) != VTYPE_BOOL)
                return true;
            OnQueryMessage(browser, args);
            return true;
        }
        if (name == m_cancelMsg) {
            if (args->GetType(0) != VTYPE_INT || args->GetType(1) != VTYPE_INT) return true;
            // The page knows its own request number, not the id given in OnQueryMessage, so
            // entries are matched by browser, context and number. Context 7 with request 3 cancels
            // one query; with -1, all of context 7.
            int uid = args->GetInt(0), request = args->GetInt(1);
            std::vector<int64> ids;
            for (auto& q : m_queries)
                if (q.second.browser->GetIdentifier() == browser->GetIdentifier() && q.second.uid == uid &&
                    (request < 0 || q.second.requestId == request))
                    ids.push_back(q.first);
            for (int64 id : ids) Cancel(id);
            return true;
        }
        return false;
    }

    // From the callbacks, on any thread.
    void Answer(int64 id, bool ok, const std::string& text, int code) {
        // m_queries has no lock, so an answer from another thread moves to the main one; `self`
        // keeps the router alive meanwhile.
        if (!OnMainThread()) {
            CefRefPtr<BrowserRouter> self(this);
            PostToMain([self, id, ok, text, code] { self->Answer(id, ok, text, code); });
            return;
        }
        auto it = m_queries.find(id);
        if (it == m_queries.end()) return;
        // Copied, since the erase destroys the entry. A success leaves a persistent query filed
        // for further answers; a failure ends either kind.
        Query q = it->second;
        if (!ok || !q.persistent) m_queries.erase(it);
        CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create(m_queryMsg);
        CefRefPtr<CefListValue> a = reply->GetArgumentList();
        // RendererRouter::OnProcessMessageReceived checks this very order and these types, so both
        // must change together. The page's request number goes out, not `id`.
        a->SetInt(0, q.uid);
        a->SetInt(1, q.requestId);
        a->SetBool(2, ok);
        a->SetString(3, text);
        a->SetInt(4, code);
        q.browser->SendProcessMessage(PID_RENDERER, reply);
    }

private:
    // `requestId` may repeat between contexts, so the map uses ids of its own. `handler` stays
    // null until one accepts the query, and the frame is looked up afresh by its id.
    struct Query {
        CefRefPtr<CefBrowser> browser;
        int64 frameId;
        int uid;
        int requestId;
        bool persistent;
        Handler* handler;
    };

    // Holding the router lets a handler keep the callback and answer after OnQuery has returned;
    // Answer decides whether the query still waits.
    class Callback : public CefMessageRouterBrowserSide::Callback {
    public:
        Callback(CefRefPtr<BrowserRouter> router, int64 id) : m_router(router), m_id(id) {}
        void Success(const CefString& response) override {
            m_router->Answer(m_id, true, response.ToString(), 0);
        }
        void Failure(int error_code, const CefString& error_message) override {
            m_router->Answer(m_id, false, error_message.ToString(), error_code);
        }

    private:
        CefRefPtr<BrowserRouter> m_router;
        int64 m_id;
        IMPLEMENT_REFCOUNTING(Callback);
    };

    void OnQueryMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args) {
        int uid = args->GetInt(0);
        int64 frameId = args->GetInt(1);
        // A context that is gone can take no answer, and its frame may hold
        // another document by now: the query is dropped.
        BrowserProcess* p = BrowserProcess::Get();
        if (p && !p->ContextAlive(browser->GetIdentifier(), uid)) return;
        int64 id = m_next++;
        // Filed before any handler is asked, so that one answering from inside OnQuery finds the
        // entry.
        m_queries[id] = Query{browser, frameId, uid, args->GetInt(2), args->GetBool(4), nullptr};
        CefRefPtr<Callback> callback = new Callback(this, id);
        CefRefPtr<CefFrame> frame = browser->GetFrame(frameId);
        std::string request = args->GetString(3).ToString();
        // A copy, because a handler that adds or removes handlers during OnQuery would invalidate
        // iterators into m_handlers.
        std::vector<Handler*> handlers = m_handlers;
        for (Handler* h : handlers) {
            if (!h->OnQuery(browser, frame, id, request, args->GetBool(4), callback.get())) continue;
            // Looked up again, as the handler may have answered already and so erased the entry.
            // Otherwise it is now on record for a cancel.
            auto it = m_queries.find(id);
            if (it != m_queries.end()) it->second.handler = h;
            return;
        }
        Answer(id, false, "Unhandled request", -1);
    }

    // The page is sent nothing. The entry goes before the handler is told, so a callback used
    // inside OnQueryCanceled has no effect. Without an accepting handler the query just
    // disappears.
    void Cancel(int64 id) {
        auto it = m_queries.find(id);
        if (it == m_queries.end()) return;
        Query q = it->second;
        m_queries.erase(it);
        if (q.handler) q.handler->OnQueryCanceled(q.browser, q.browser->GetFrame(q.frameId), id);
    }

    std::string m_queryMsg;
    std::string m_cancelMsg;
    std::vector<Handler*> m_handlers;
    std::map<int64, Query> m_queries;
    int64 m_next = 1;
    IMPLEMENT_REFCOUNTING(BrowserRouter);
};

// ---- renderer side ---------------------------------------------------------

class RendererRouter : public CefMessageRouterRendererSide, public PageCallTarget {
public:
    // AddRouter accepts only while OnWebKitInitialized runs, so the router has to be created there
    // to receive page calls.
    explicit RendererRouter(const CefMessageRouterConfig& config)
        : m_query(config.js_query_function.ToString()),
          m_key("vorn.router." + m_query),
          m_queryMsg(m_query + "Msg") {
        if (RendererProcess* p = RendererProcess::Get())
            p->AddRouter(this, m_query, config.js_cancel_function.ToString());
    }
    // The process keeps a plain pointer to this object, which must not outlive it. Once Run has
    // cleared the global, nothing needs telling.
    ~RendererRouter() override {
        if (RendererProcess* p = RendererProcess::Get()) p->RemoveRouter(this);
    }

    int GetPendingCount(CefRefPtr<CefBrowser> browser, CefRefPtr<CefV8Context> context) override {
        int n = 0;
        for (auto& c : m_contexts) {
            if (context && !c.second.context->IsSame(context)) continue;
            if (browser &&
                (!c.second.browser || c.second.browser->GetIdentifier() != browser->GetIdentifier()))
                continue;
            n += static_cast<int>(c.second.pending.size());
        }
        return n;
    }

    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                          CefRefPtr<CefV8Context> context) override {
        int uid = ContextUid(context);
        if (!uid) return;
        // Starts with nothing pending. From now on Serves gives true, which RendererProcess asks
        // right after its handler's OnContextCreated returns.
        m_contexts[uid] = ContextState{browser, context, {}};
    }

    // The browser side cancels what the context left pending.
    void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                           CefRefPtr<CefV8Context> context) override {
        m_contexts.erase(ContextUid(context));
    }

    // The answer (7, 3, true, "ok", 0) looks up request 3 of context 7. If it is filed as not
    // persistent, it is erased and "ok" goes to the page; if the context or request is no longer
    // filed, the answer is consumed without effect.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        if (!message || message->GetName().utf8() != m_queryMsg) return false;
        CefRefPtr<CefListValue> a = message->GetArgumentList();
        // One of ours; one that does not fit is dropped.
        if (a->GetType(0) != VTYPE_INT || a->GetType(1) != VTYPE_INT || a->GetType(2) != VTYPE_BOOL ||
            a->GetType(3) != VTYPE_STRING || a->GetType(4) != VTYPE_INT) {
            NoteDropped("router", "a malformed answer");
            return true;
        }
        auto c = m_contexts.find(a->GetInt(0));
        if (c == m_contexts.end()) return true;
        auto p = c->second.pending.find(a->GetInt(1));
        if (p == c->second.pending.end()) return true;
        int id = p->first;
        bool ok = a->GetBool(2);
        if (!ok || !p->second) c->second.pending.erase(p);
        if (RendererContext* rc = dynamic_cast<RendererContext*>(c->second.context.get())) {
            rc->Answer(m_key, id, ok, a->GetString(3).utf8(), a->GetInt(4));
        } else {
            c->second.context->Eval("(window[Symbol.for(" + JsString(m_key) + ")] || function() {})(" +
                                    std::to_string(id) + ", " + (ok ? "true" : "false") + ", " +
                                    JsString(a->GetString(3).utf8()) + ", " + std::to_string(a->GetInt(4)) +
                                    ");");
        }
        return true;
    }

    bool Serves(CefRefPtr<CefV8Context> context) override {
        return m_contexts.count(ContextUid(context)) > 0;
    }

    // Keeps the record only; the query reaches the browser side by its own message. A request
    // number used again overwrites its old entry.
    void OnQuery(CefRefPtr<CefV8Context> context, int id, bool persistent) override {
        auto c = m_contexts.find(ContextUid(context));
        if (c != m_contexts.end()) c->second.pending[id] = persistent;
    }

    void OnCancel(CefRefPtr<CefV8Context> context, int id) override {
        auto c = m_contexts.find(ContextUid(context));
        if (c != m_contexts.end()) c->second.pending.erase(id);
    }

private:
    struct ContextState {
        CefRefPtr<CefBrowser> browser;
        CefRefPtr<CefV8Context> context;
        std::map<int, bool> pending;  // request id (the page's slot) -> persistent
    };

    // Must stay declared before m_key and m_queryMsg, which are built from it: members are
    // initialised in declaration order.
    std::string m_query;
    std::string m_key;
    std::string m_queryMsg;
    std::map<int, ContextState> m_contexts;  // by context uid
    IMPLEMENT_REFCOUNTING(RendererRouter);
};

}  // namespace
}  // namespace engine

CefRefPtr<CefMessageRouterBrowserSide> CefMessageRouterBrowserSide::Create(
    const CefMessageRouterConfig& config) {
    if (!engine::ValidConfig(config)) return nullptr;
    return new engine::BrowserRouter(config);
}

CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(
    const CefMessageRouterConfig& config) {
    if (!engine::ValidConfig(config)) return nullptr;
    return new engine::RendererRouter(config);
}

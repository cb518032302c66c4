#pragma once

// The engine's renderer-process side, inside the subprocess executable. It
// connects back to the browser process over the channel socket named on
// its command line, and runs the application's render-process handler for
// what the browser process reports: the thread and WebKit start, browsers,
// frames, contexts, exceptions, process messages, loads, navigations about
// to start, focus changes, and the queries the page functions sent. What it
// decides (routers, extensions, which routers serve a context, whether a
// navigation goes on, evaluations, messages) goes back the same way. A
// message that does not fit, or comes before the init, is dropped.

#include <json/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cef/cef_app.h"
#include "cef/cef_browser.h"
#include "cef/cef_v8.h"
#include "frame_state.h"
#include "link.h"

namespace engine {

class RendererBrowser;
class RendererFrame;
class RendererContext;

// The renderer side of a message router, as the channel reaches it. A
// page's query goes from its page functions to the browser side at once;
// the renderer side hears of it (and of a cancel) before its answer, which
// comes as a process message through the application's handler.
class PageCallTarget {
public:
    virtual ~PageCallTarget() {}
    // Whether the router was given `context` in OnContextCreated.
    virtual bool Serves(CefRefPtr<CefV8Context> context) = 0;
    virtual void OnQuery(CefRefPtr<CefV8Context> context, int id, bool persistent) = 0;
    virtual void OnCancel(CefRefPtr<CefV8Context> context, int id) = 0;
};

class RendererProcess {
public:
    // The running renderer process, or null (in the browser process).
    static RendererProcess* Get();
    // Serves the channel until the browser process closes it; the exit code.
    static int Run(CefRefPtr<CefApp> app, const std::string& channelPath);

    // Only while OnWebKitInitialized runs: later pages would miss them.
    bool RegisterExtension(const std::string& name, const std::string& code);
    bool AddRouter(PageCallTarget* router, const std::string& query, const std::string& cancel);
    void RemoveRouter(PageCallTarget* router);

    void Send(const Json::Value& message);
    CefRefPtr<RendererContext> FindContext(int uid);
    CefRefPtr<RendererBrowser> FindBrowser(int id);

private:
    RendererProcess() = default;
    void OnMessage(const Json::Value& m);
    void OnInit(const Json::Value& m);
    void OnBrowserMessage(const std::string& t, CefRefPtr<RendererBrowser> b, const Json::Value& m);
    CefRefPtr<RendererFrame> FrameOf(CefRefPtr<RendererBrowser> b, int64 id);

    CefRefPtr<CefApp> m_app;
    CefRefPtr<CefRenderProcessHandler> m_handler;
    std::unique_ptr<Link> m_link;
    bool m_inWebKitInit = false;
    bool m_initialized = false;
    struct Extension {
        std::string name;
        std::string code;
    };
    std::vector<Extension> m_extensions;
    struct Router {
        PageCallTarget* target;
        std::string query;
        std::string cancel;
    };
    std::vector<Router> m_routers;
    std::map<int, CefRefPtr<RendererBrowser>> m_browsers;
    std::map<int, CefRefPtr<RendererContext>> m_contexts;
};

class RendererFrame : public FrameState {
public:
    RendererFrame(int browserId, int64 id) : FrameState(browserId, id, false) {}
    CefRefPtr<CefFrame> GetParent() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
    void LoadURL(const CefString& url) override;
    CefRefPtr<CefV8Context> GetV8Context() override;

    int64 m_parent = -1;
    int m_context = 0;

private:
    IMPLEMENT_REFCOUNTING(RendererFrame);
};

class RendererBrowser : public CefBrowser {
public:
    RendererBrowser(int id, bool popup) : m_id(id), m_popup(popup) {}
    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    int GetIdentifier() override { return m_id; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == m_id; }
    bool IsPopup() override { return m_popup; }
    bool IsLoading() override { return false; }
    bool HasDocument() override { return m_main && !m_main->m_url.empty(); }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_main.get(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    size_t GetFrameCount() override { return m_frames.size(); }
    void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
    void Reload() override;
    void StopLoad() override {}
    bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

    int m_id;
    bool m_popup;
    bool m_valid = true;
    CefRefPtr<RendererFrame> m_main;
    std::map<int64, CefRefPtr<RendererFrame>> m_frames;

private:
    IMPLEMENT_REFCOUNTING(RendererBrowser);
};

class RendererContext : public CefV8Context {
public:
    RendererContext(int uid, CefRefPtr<RendererBrowser> browser, CefRefPtr<RendererFrame> frame)
        : m_uid(uid), m_browser(browser), m_frame(frame) {}
    bool IsValid() override { return m_valid; }
    CefRefPtr<CefBrowser> GetBrowser() override { return m_browser.get(); }
    CefRefPtr<CefFrame> GetFrame() override { return m_frame.get(); }
    bool IsSame(CefRefPtr<CefV8Context> that) override;
    void Eval(const CefString& code) override;
    // Calls the page function stored under Symbol.for(`key`) with a query's
    // answer: (id, success, text, error code).
    void Answer(const std::string& key, int id, bool ok, const std::string& text, int code);

    int m_uid;
    bool m_valid = true;
    CefRefPtr<RendererBrowser> m_browser;
    CefRefPtr<RendererFrame> m_frame;

private:
    IMPLEMENT_REFCOUNTING(RendererContext);
};

}  // namespace engine

#pragma once

// The engine's browser-process side: the engine process and its DevTools
// connection, the renderer process and its channel, and the browsers, frames
// and contexts that the programs see. Everything here runs on the main run
// loop; the I/O threads of the connection and the channel only post to it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cef/cef_app.h"
#include "cef/cef_browser.h"
#include "cef/cef_client.h"
#include "devtools/connection.h"
#include "devtools/session.h"
#include "engine_folder.h"
#include "frame_state.h"
#include "link.h"

namespace engine {

class BrowserImpl;

class BrowserFrame : public FrameState {
public:
    BrowserFrame(int browserId, int64 id, const std::string& cdpId, bool main)
        : FrameState(browserId, id, main), m_cdpId(cdpId) {}

    CefRefPtr<CefFrame> GetParent() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
    void LoadURL(const CefString& url) override;
    CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }

    std::string m_cdpId;
    std::string m_parentCdpId;
    int m_context = 0;  // the engine's id of its main-world context, 0 for none

private:
    IMPLEMENT_REFCOUNTING(BrowserFrame);
};

struct ContextRecord {
    int uid;
    int cdpId;             // reused by the engine after a change of processes
    std::string uniqueId;  // the engine's exact name of the context, when it gives one
    std::string frameCdpId;
    std::string origin;   // the engine's form
    unsigned served = 0;  // bit i: the renderer side's router i serves this context
};

class BrowserImpl : public CefBrowser, public CefBrowserHost {
public:
    BrowserImpl(int id, CefRefPtr<CefClient> client, bool popup)
        : m_id(id), m_client(client), m_popup(popup) {}

    // CefBrowser
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    int GetIdentifier() override { return m_id; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == m_id; }
    bool IsPopup() override { return m_popup; }
    bool IsLoading() override { return m_loading; }
    bool HasDocument() override { return m_hasDocument; }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_mainFrame; }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    size_t GetFrameCount() override { return m_frames.size(); }
    void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
    void Reload() override;
    void StopLoad() override;
    bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

    // CefBrowserHost
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }
    CefRefPtr<CefClient> GetClient() override { return m_client; }
    void CloseBrowser(bool force_close) override;
    CefRect GetWindowRect() override { return m_rect; }
    void SetWindowRect(const CefRect& rect) override;
    bool IsWindowVisible() override { return m_visible; }
    void Show() override;
    void Hide() override;
    void BringToFront() override;
    bool HasFocus() override { return m_focused; }
    void SetFocus(bool focus) override;
    void CaptureScreenshot(CefRefPtr<CefScreenshotCallback> callback) override;

    // A real window's state ("normal", "minimized"); nothing headless.
    void SetWindowState(const char* state);

    int m_id;
    CefRefPtr<CefClient> m_client;
    bool m_popup;
    bool m_valid = true;
    bool m_created = false;  // OnAfterCreated was called
    bool m_loading = false;
    bool m_hasDocument = false;
    bool m_visible = true;
    bool m_focused = false;
    std::string m_targetId;
    std::unique_ptr<devtools::Session> m_session;
    std::map<std::string, CefRefPtr<BrowserFrame>> m_frames;  // by the engine's frame id
    CefRefPtr<BrowserFrame> m_mainFrame;
    std::map<int, ContextRecord> m_contexts;  // by uid
    // The engine's context id -> uid of the newest context that took it: what
    // the engine's events that carry only that id (page calls, exceptions) name.
    std::map<int, int> m_contextOfCdpId;
    CefRect m_rect;
    int m_windowId = 0;

private:
    IMPLEMENT_REFCOUNTING(BrowserImpl);
};

class BrowserProcess {
public:
    // The running instance, or null.
    static BrowserProcess* Get();
    static bool Start(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app);
    static void Stop();

    bool CreateBrowser(const CefWindowInfo& info, CefRefPtr<CefClient> client, const std::string& url);
    CefRefPtr<BrowserImpl> FindBrowser(int id);
    std::vector<CefRefPtr<BrowserImpl>> Browsers();
    // The context `uid` of `browserId` while it lives.
    bool ContextAlive(int browserId, int uid);
    void ExecuteInFrame(int browserId, int64 frameId, const std::string& code);
    void Evaluate(int browserId, int uid, const std::string& code);
    // Into exactly that context's document, never a later one of the same number.
    void EvaluateIn(CefRefPtr<BrowserImpl> b, const ContextRecord& context, const std::string& code);
    // The newest live context the engine numbers `cdpId`, or null.
    const ContextRecord* ContextOfCdpId(CefRefPtr<BrowserImpl> b, int cdpId);
    bool SendToRenderer(int browserId, CefRefPtr<CefProcessMessage> message);
    void CloseBrowser(int browserId);
    std::vector<int> EngineProcessIds();
    bool Headless() const { return m_headless; }
    devtools::Session* BrowserSession() { return m_browserSession.get(); }
    void OnSchemesChanged();

    ~BrowserProcess();

private:
    struct PendingCreate {
        CefWindowInfo info;
        CefRefPtr<CefClient> client;
        std::string url;  // the engine's form
    };
    struct Attach {
        devtools::TargetInfo info;
        std::string sessionId;
    };
    struct Router {
        std::string query;
        std::string cancel;
    };

    BrowserProcess() = default;
    bool Launch(const CefMainArgs& args, const CefSettings& settings);
    bool StartRenderer(const std::string& program);
    void OnAttached(const devtools::TargetInfo& info, const std::string& sessionId, bool waiting);
    void SetUpBrowser(CefRefPtr<BrowserImpl> browser, const Attach& attach, const PendingCreate* create);
    void OnDetached(const std::string& sessionId);
    void OnTargetDestroyed(const std::string& targetId);
    void DestroyBrowser(CefRefPtr<BrowserImpl> browser);
    void ListenPage(CefRefPtr<BrowserImpl> browser);
    void OnRequestPaused(const devtools::PausedRequest& request);
    void ServeRequest(const devtools::PausedRequest& request);
    void StartNavigation(const devtools::PausedRequest& request);
    void FinishNavigation(int id, bool cancel);
    void OnPageCall(CefRefPtr<BrowserImpl> browser, const ContextRecord& context, size_t router,
                    const std::string& payload);
    void OnEngineCall(CefRefPtr<BrowserImpl> browser, const ContextRecord& context,
                      const std::string& payload);
    void OnServed(CefRefPtr<BrowserImpl> browser, int uid, const Json::Value& routers);
    void ToClient(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefProcessMessage> message);
    void OnRendererMessage(const Json::Value& message);
    void OnRendererClosed();
    void OnEngineClosed();
    CefRefPtr<BrowserFrame> FrameFor(CefRefPtr<BrowserImpl> browser, const std::string& cdpId);
    CefRefPtr<BrowserImpl> BrowserOfFrame(const std::string& cdpId, CefRefPtr<BrowserFrame>* frame);
    void SendFrame(CefRefPtr<BrowserImpl> browser, CefRefPtr<BrowserFrame> frame);
    void ToRenderer(const Json::Value& message);
    std::string RouterScript(size_t index) const;
    std::vector<devtools::FetchPattern> FetchPatterns() const;
    void Post(std::function<void()> task);

    static std::shared_ptr<BrowserProcess> s_instance;
    std::weak_ptr<BrowserProcess> m_self;

    bool m_headless = true;
    std::string m_binary;
    EngineFolder m_folder;
    std::string m_profileDir;
    std::string m_logFile;
    int m_enginePid = -1;
    int m_rendererPid = -1;
    bool m_engineOpen = false;
    std::unique_ptr<devtools::Connection> m_connection;
    std::unique_ptr<devtools::Session> m_browserSession;
    std::unique_ptr<Link> m_link;
    bool m_rendererReady = false;
    std::vector<Router> m_routers;
    std::vector<std::string> m_extensions;
    bool m_starting = true;
    int m_creating = 0;  // createTarget calls not yet answered

    int m_nextBrowserId = 1;
    int64 m_nextFrameId = 1;
    int m_nextContextUid = 1;
    std::map<int, CefRefPtr<BrowserImpl>> m_browsers;
    std::map<std::string, int> m_bySession;
    std::map<std::string, int> m_byTarget;
    std::map<int, int> m_contextsByUid;               // uid -> browser
    std::map<std::string, PendingCreate> m_awaiting;  // created, not yet attached (by target id)
    std::map<std::string, Attach> m_unclaimed;        // attached before createTarget answered
    std::vector<PendingCreate> m_windowQueue;         // windowed engine: app windows in launch order

    // Navigations held before they start while the renderer process decides.
    struct Navigation {
        devtools::PausedRequest request;
        int browserId;
        int64 frameId;
        bool redirect;
    };
    std::map<int, Navigation> m_navigations;
    int m_nextNavigation = 1;
    // The reason of the last navigation a page asked for, by frame: {reason, url}.
    std::map<std::string, std::pair<std::string, std::string>> m_requested;
};

}  // namespace engine

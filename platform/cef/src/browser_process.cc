/*
 * Runs a Chromium engine as a child process, drives it over a DevTools pipe and presents its pages
 * as CEF browsers and frames. Launch starts the engine and, if configured, a renderer process;
 * attached page targets then become browsers, whose session events keep the frame and context maps
 * current and are passed on to the renderer process. Page queries go from an injected script
 * through a binding to the client, and answers come back as evaluated expressions. Navigations are
 * held until the renderer process and then the client have agreed. Asynchronous callbacks look
 * their browser up again by id, since it may have gone meanwhile.
 */
#include "browser_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "json_read.h"
#include "main_loop.h"
#include "page_call.h"
#include "request_impl.h"
#include "resource_job.h"
#include "scheme_registry.h"
#include "script/JsString.h"
#include "spawn.h"
#include "wire.h"

namespace engine {

// Null before Start and again after Stop, so code that runs from a queued task has to test Get()
// for null.
std::shared_ptr<BrowserProcess> BrowserProcess::s_instance;

namespace {

const char kHeadlessBinary[] = "/usr/lib/chromium/chromium-headless-shell";
const char kWindowedBinary[] = "/usr/lib/chromium/chromium";
// Generous: the renderer process may run under a sanitizer.
const double kStartSeconds = 30.0;

// The index is the router's place in m_routers. The bindingCalled handler finds the router by
// building the same names again, so both uses must keep to this one function.
std::string BindingName(size_t index) { return "__vornRouter" + std::to_string(index); }
// The engine's own page events (focus changes) reach it through this one.
const char kEngineBinding[] = "__vornEngine";
// Routers a renderer process may register: one bit each in a context's record.
const size_t kMaxRouters = 32;

// "scheme://host[:port]" of a URL of a scheme with hosts; empty for the
// others (their documents have opaque origins or inherit one).
std::string OriginOf(const std::string& url) {
    size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return std::string();
    std::string scheme = url.substr(0, colon);
    // A file or custom scheme URL ends here with an empty result, and one without "://", such as
    // about:blank or a data URL, ended a step earlier.
    if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return std::string();
    // The search starts behind the two slashes, which would otherwise be found first: in an http
    // URL the colon is at 4 and the search starts at 7. If nothing follows the host, end is npos
    // and substr keeps the whole string.
    size_t end = url.find_first_of("/?#", colon + 3);
    return url.substr(0, end);
}

// Tells an origin with scheme and host from an opaque one. An empty string, or any text without
// one of the four schemes of OriginOf, counts as opaque.
bool TupleOrigin(const std::string& origin) { return !OriginOf(origin).empty(); }

// The script that reports focus changes of a document: "E<editable>:<tag>"
// for an element, "F" when the focus leaves for no element.
std::string EngineScript() {
    // The binding is captured and then deleted from window, so scripts that run later do not find
    // it under its name. A focusout that has a relatedTarget is not reported, because the focusin
    // of the next element follows and says more. Focus on an editable input field sends
    // "E1:INPUT", on a link "E0:A"; OnEngineCall parses these texts.
    return std::string(
               "(function() {\n"
               "  var b = window['") +
           kEngineBinding +
           "'];\n"
           "  if (typeof b !== 'function') return;\n"
           "  try { delete window['" +
           kEngineBinding +
           "']; } catch (e) {}\n"
           "  var send = b.bind(window), add = EventTarget.prototype.addEventListener;\n"
           "  add.call(window, 'focusin', function (e) {\n"
           "    var t = e.target;\n"
           "    if (!t || typeof t.tagName !== 'string') return;\n"
           "    var tag = t.tagName, editable = t.isContentEditable ||\n"
           "        ((tag === 'INPUT' || tag === 'TEXTAREA') && !t.readOnly && !t.disabled);\n"
           "    send('E' + (editable ? '1' : '0') + ':' + tag);\n"
           "  }, true);\n"
           "  add.call(window, 'focusout', function (e) { if (!e.relatedTarget) send('F'); }, true);\n"
           "})();\n";
}

// The method decides when no reason was recorded: an empty reason with POST is a form submission,
// with GET it is NAVIGATION_OTHER. The POST test comes before the reload test, so a reload that
// posts its form again is reported as a submission.
cef_navigation_type_t NavigationTypeOf(const std::string& reason, const std::string& method) {
    if (reason == "anchorClick") return NAVIGATION_LINK_CLICKED;
    if (reason == "formSubmissionGet" || reason == "formSubmissionPost" || method == "POST")
        return NAVIGATION_FORM_SUBMITTED;
    if (reason == "reload") return NAVIGATION_RELOAD;
    return NAVIGATION_OTHER;
}

void Note(const std::string& text) { std::fprintf(stderr, "[engine] %s\n", text.c_str()); }

// Used for the engine itself and for the short-lived second starts in CreateBrowser. Both must
// name the same profile folder, because that is how a second start finds the running engine.
std::vector<std::string> CommonFlags(const std::string& profileDir) {
    std::vector<std::string> flags = {
        "--remote-debugging-pipe",
        "--user-data-dir=" + profileDir,
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-breakpad",
        "--disable-default-apps",
        "--password-store=basic",
        "--use-mock-keychain",
        // Frames of every origin share their page's renderer, so the page
        // functions and the injected scripts reach iframes too.
        "--disable-site-isolation-trials",
        "--disable-features=site-per-process,IsolateOrigins,Translate,MediaRouter",
    };
    // Chromium refuses to start as root while its sandbox is on.
    if (geteuid() == 0) flags.push_back("--no-sandbox");
    return flags;
}

// Frames store their parent by the engine's string id; the renderer side knows frames by number,
// so the id is translated here. The parent is -1 for a frame without one and for a parent that is
// not in the map.
Json::Value FrameJson(CefRefPtr<BrowserImpl> browser, CefRefPtr<BrowserFrame> frame) {
    Json::Value f;
    f["id"] = static_cast<Json::Int64>(frame->m_id);
    Json::Int64 parent = -1;
    auto it = browser->m_frames.find(frame->m_parentCdpId);
    if (!frame->m_parentCdpId.empty() && it != browser->m_frames.end()) parent = it->second->m_id;
    f["parent"] = parent;
    f["url"] = frame->m_url;
    f["name"] = frame->m_name;
    f["main"] = frame->m_main;
    return f;
}

// A message to the renderer about a context of a frame of a browser.
Json::Value ContextMessage(const char* type, int browser, Json::Int64 frame, int context) {
    Json::Value m;
    m["t"] = type;
    m["browser"] = browser;
    m["frame"] = frame;
    m["context"] = context;
    return m;
}

}  // namespace

// ---- frames and browsers -------------------------------------------------

CefRefPtr<CefFrame> BrowserFrame::GetParent() {
    // A frame holds the ids of its browser and parent, not references to them. A client may
    // therefore keep a frame after its browser has closed, and gets null here.
    BrowserProcess* p = BrowserProcess::Get();
    CefRefPtr<BrowserImpl> b = p ? p->FindBrowser(m_browserId) : nullptr;
    if (!b || m_parentCdpId.empty()) return nullptr;
    auto it = b->m_frames.find(m_parentCdpId);
    return it == b->m_frames.end() ? nullptr : it->second.get();
}

CefRefPtr<CefBrowser> BrowserFrame::GetBrowser() {
    BrowserProcess* p = BrowserProcess::Get();
    CefRefPtr<BrowserImpl> b = p ? p->FindBrowser(m_browserId) : nullptr;
    return b.get();
}

void BrowserFrame::ExecuteJavaScript(const CefString& code, const CefString&, int) {
    // On the main thread the command goes out now, into the document the
    // frame shows now; from another thread on the main thread's next turn.
    if (OnMainThread()) {
        if (BrowserProcess* p = BrowserProcess::Get()) p->ExecuteInFrame(m_browserId, m_id, code.utf8());
        return;
    }
    // The task takes the ids and a copy of the text instead of the frame itself. ExecuteInFrame
    // looks browser and frame up again on its turn and drops the code if either has gone.
    int browserId = m_browserId;
    int64 id = m_id;
    std::string text = code.ToString();
    PostToMain([browserId, id, text] {
        if (BrowserProcess* p = BrowserProcess::Get()) p->ExecuteInFrame(browserId, id, text);
    });
}

void BrowserFrame::LoadURL(const CefString& url) {
    // URLs have two forms, the client's and the engine's. What goes to the engine is converted
    // here, and FromEngineUrl turns it back before the client or the renderer sees it.
    std::string target = SchemeRegistry::Get().ToEngineUrl(url.ToString());
    if (m_main) {
        int browserId = m_browserId;
        PostToMain([browserId, target] {
            BrowserProcess* p = BrowserProcess::Get();
            CefRefPtr<BrowserImpl> b = p ? p->FindBrowser(browserId) : nullptr;
            if (b && b->m_session) b->m_session->Navigate(target);
        });
    } else {
        // The session's Navigate takes no frame, so a child frame is moved by a script in its own
        // document. JsString quotes the target, so its characters cannot end the string literal.
        // With no live context in the frame, nothing happens.
        ExecuteJavaScript("location.href = " + JsString(target) + ";", "", 0);
    }
}

// m_frames is keyed by the engine's string id, so a number has to be searched for. Null if no
// current frame has it.
CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier) {
    for (auto& f : m_frames)
        if (f.second->m_id == identifier) return f.second.get();
    return nullptr;
}

void BrowserImpl::GetFrameIdentifiers(std::vector<int64>& identifiers) {
    identifiers.clear();
    for (auto& f : m_frames) identifiers.push_back(f.second->m_id);
}

void BrowserImpl::Reload() {
    if (m_session) m_session->Reload();
}

void BrowserImpl::StopLoad() {
    if (m_session) m_session->StopLoading();
}

// False for a target other than the renderer, a null message, a closed browser or a missing link.
// True says only that the link took the message, not that anyone has handled it.
bool BrowserImpl::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
    if (target_process != PID_RENDERER || !message) return false;
    BrowserProcess* p = BrowserProcess::Get();
    return p && m_valid && p->SendToRenderer(m_id, message);
}

// The client's DoClose can refuse by returning true, unless the close is forced. The browser is
// not gone when this returns or even when the task ends: the engine is asked to close the target,
// and its detach or destroy event then leads to DestroyBrowser. The captured reference keeps the
// object alive until the task has run.
void BrowserImpl::CloseBrowser(bool force_close) {
    CefRefPtr<BrowserImpl> self(this);
    PostToMain([self, force_close] {
        BrowserProcess* p = BrowserProcess::Get();
        if (!p || !self->m_valid) return;
        CefRefPtr<CefLifeSpanHandler> life = self->m_client ? self->m_client->GetLifeSpanHandler() : nullptr;
        if (!force_close && life && life->DoClose(self.get())) return;
        p->CloseBrowser(self->m_id);
    });
}

// The wanted rectangle is recorded even when nothing can be sent yet. Without windows only the
// size has a meaning and becomes the page's device metrics; with windows the window id is needed,
// which is known only after GetWindowForTarget has answered in SetUpBrowser.
void BrowserImpl::SetWindowRect(const CefRect& rect) {
    m_rect = rect;
    BrowserProcess* p = BrowserProcess::Get();
    if (!p || !m_session) return;
    if (p->Headless()) {
        m_session->SetDeviceMetrics(rect.width, rect.height);
    } else if (m_windowId) {
        devtools::WindowBounds b;
        b.left = rect.x, b.top = rect.y, b.width = rect.width, b.height = rect.height;
        p->BrowserSession()->SetWindowBounds(m_windowId, b);
    }
}

void BrowserImpl::SetWindowState(const char* state) {
    BrowserProcess* p = BrowserProcess::Get();
    if (p && !p->Headless() && m_windowId) {
        devtools::WindowBounds b;
        b.windowState = state;
        p->BrowserSession()->SetWindowBounds(m_windowId, b);
    }
}

void BrowserImpl::Show() {
    m_visible = true;
    SetWindowState("normal");
}

// A minimized window gives up the focus mark too. Show does not restore it; BringToFront does.
void BrowserImpl::Hide() {
    m_visible = false;
    m_focused = false;
    SetWindowState("minimized");
}

// Keeps at most one browser marked as focused. Browsers() contains this one as well, so its own
// mark must be set after the loop, not before.
void BrowserImpl::BringToFront() {
    Show();
    if (BrowserProcess* p = BrowserProcess::Get())
        for (auto& other : p->Browsers()) other->m_focused = false;
    m_focused = true;
    if (m_session) m_session->BringToFront();
}

void BrowserImpl::SetFocus(bool focus) {
    if (focus) {
        BringToFront();
    } else {
        // Giving up the focus changes only the mark; nothing is sent to the engine and the window
        // stays where it is.
        m_focused = false;
    }
}

void BrowserImpl::CaptureScreenshot(CefRefPtr<CefScreenshotCallback> callback) {
    if (!callback) return;
    // Without a session the callback still gets its answer, an empty image, just as it does when a
    // capture fails.
    if (!m_session) {
        callback->OnScreenshot({});
        return;
    }
    m_session->CaptureScreenshot([callback](bool ok, const std::string& png) {
        callback->OnScreenshot(ok ? std::vector<unsigned char>(png.begin(), png.end())
                                  : std::vector<unsigned char>());
    });
}

// ---- the process ---------------------------------------------------------

BrowserProcess* BrowserProcess::Get() { return s_instance.get(); }

BrowserProcess::~BrowserProcess() {}

// The weak pointer lets Stop release the process while tasks are still queued: a task whose
// process has gone is dropped instead of running on a dead object.
void BrowserProcess::Post(std::function<void()> task) {
    std::weak_ptr<BrowserProcess> weak = m_self;
    PostToMain([weak, task] {
        if (!weak.expired()) task();
    });
}

// Calling it again while an instance exists returns true and ignores the new arguments.
// OnContextInitialized runs before this returns, and only after Launch has succeeded, so the
// application may create browsers from there.
bool BrowserProcess::Start(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app) {
    if (s_instance) return true;
    std::shared_ptr<BrowserProcess> p(new BrowserProcess);
    // Must be set before Launch. The poster made there copies m_self, and a copy of an empty weak
    // pointer would count as expired and drop every event of the engine.
    p->m_self = p;
    s_instance = p;
    // The instance is already visible through Get() at this point, since Launch runs the main loop
    // and handlers called from it look the process up. A launch that fails half way leaves pipes,
    // children and a folder behind, which Stop clears.
    if (!p->Launch(args, settings)) {
        Stop();
        return false;
    }
    // The change is handled on a later turn of the main loop, which asks for the instance anew
    // because Stop may have run in between.
    SchemeRegistry::Get().SetChangeListener([] {
        PostToMain([] {
            if (BrowserProcess* bp = BrowserProcess::Get()) bp->OnSchemesChanged();
        });
    });
    if (app) {
        if (CefRefPtr<CefBrowserProcessHandler> handler = app->GetBrowserProcessHandler())
            handler->OnContextInitialized();
    }
    return true;
}

bool BrowserProcess::Launch(const CefMainArgs&, const CefSettings& settings) {
    struct sigaction current;
    // Writing to a pipe or socket whose other end has died raises SIGPIPE, which ends the process
    // by default. Ignored, it becomes a failed write instead. A handler that the host program has
    // installed is left in place.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);

    const char* display = getenv("DISPLAY");
    // An empty DISPLAY counts as none. The choice made here also decides later how CreateBrowser
    // makes a page: by a createTarget command or by a second start of the engine.
    m_headless = display == nullptr || *display == '\0';
    m_binary = m_headless ? kHeadlessBinary : kWindowedBinary;
    m_logFile = settings.log_file.ToString();

    if (!m_folder.Make()) return false;
    m_profileDir = m_folder.Path() + "/profile";

    // toEngine[1] and fromEngine[0] stay in this process, the other two ends go to the child.
    // O_CLOEXEC keeps the ends out of children started later; one that inherited a write end would
    // hide the end of file after the engine has died.
    int toEngine[2], fromEngine[2];
    if (pipe2(toEngine, O_CLOEXEC) != 0) return false;
    if (pipe2(fromEngine, O_CLOEXEC) != 0) {
        ::close(toEngine[0]);
        ::close(toEngine[1]);
        return false;
    }
    ChildLaunch launch;
    launch.program = m_binary;
    launch.argv.push_back(m_binary);
    for (auto& f : CommonFlags(m_profileDir)) launch.argv.push_back(f);
    if (m_headless) {
        launch.argv.push_back("--headless");
        launch.argv.push_back("--disable-gpu");
        launch.argv.push_back("about:blank");
    } else {
        launch.argv.push_back("--test-type");
        launch.argv.push_back("--no-startup-window");
    }
    // With --remote-debugging-pipe Chromium reads commands from descriptor 3 and writes answers
    // and events to descriptor 4.
    launch.fds = {{toEngine[0], 3}, {fromEngine[1], 4}};
    launch.outputFile = m_logFile;
    launch.temporaryFolder = m_folder.Path();
    // The child's ends are closed here right after the start, whether or not it worked. If this
    // process kept fromEngine[1] open, reading fromEngine[0] would not reach end of file when the
    // engine ends.
    m_enginePid = SpawnChild(launch);
    ::close(toEngine[0]);
    ::close(fromEngine[1]);
    if (m_enginePid < 0) {
        ::close(toEngine[1]);
        ::close(fromEngine[0]);
        Note("cannot start " + m_binary);
        return false;
    }

    std::weak_ptr<BrowserProcess> weak = m_self;
    // Hands the connection's callbacks to the main loop, so the maps of this class are changed
    // there. The check comes when the task runs, not when it is queued, so events still waiting at
    // Stop are dropped.
    auto poster = [weak](std::function<void()> f) {
        PostToMain([weak, f] {
            if (!weak.expired()) f();
        });
    };
    m_connection.reset(new devtools::Connection(toEngine[1], fromEngine[0], poster));
    // Set before Start, so that a close reported early is not overwritten by a late true.
    m_engineOpen = true;
    m_connection->Start([this] { OnEngineClosed(); });

    // The empty session id addresses the browser as a whole: targets, windows and paused requests.
    // Each page gets a session of its own in SetUpBrowser.
    m_browserSession.reset(new devtools::Session(*m_connection, ""));
    devtools::SessionEvents events;
    events.attachedToTarget = [this](const devtools::TargetInfo& info, const std::string& sid, bool waiting) {
        OnAttached(info, sid, waiting);
    };
    events.detachedFromTarget = [this](const std::string& sid) { OnDetached(sid); };
    events.targetDestroyed = [this](const std::string& tid) { OnTargetDestroyed(tid); };
    events.requestPaused = [this](const devtools::PausedRequest& r) { OnRequestPaused(r); };
    events.titleChanged = [this](const std::string& tid, const std::string& title) {
        auto it = m_byTarget.find(tid);
        if (it == m_byTarget.end()) return;
        CefRefPtr<BrowserImpl> b = FindBrowser(it->second);
        if (!b || !b->m_client) return;
        if (CefRefPtr<CefDisplayHandler> d = b->m_client->GetDisplayHandler())
            d->OnTitleChange(b.get(), title);
    };
    // Listening begins before discovery, auto-attach and request pausing are switched on below, so
    // their first events already find a handler.
    m_browserSession->Listen(events);

    // A missing or failing renderer process does not fail the launch. Pages then run without
    // routers, and navigations go straight on to the client.
    bool haveRenderer = StartRenderer(settings.browser_subprocess_path.ToString());

    int answers = 0, failures = 0;
    auto count = [&answers, &failures](bool ok) {
        ++answers;
        if (!ok) ++failures;
    };
    m_browserSession->SetDiscoverTargets(true, count);
    m_browserSession->SetAutoAttach(true, true, count);
    m_browserSession->FetchEnable(FetchPatterns(), count);
    int expected = 3;
    // All three commands must be answered without failure. The second condition ends the wait at
    // once if the engine dies, instead of letting the full time pass.
    RunEngineUntil([&] { return answers == expected || !m_engineOpen; }, kStartSeconds);
    if (answers != expected || failures != 0) {
        Note("the engine did not start");
        return false;
    }
    if (haveRenderer) {
        // Worth waiting for, because SetUpBrowser injects the routers and extensions known at that
        // moment: a page made before "ready" arrives would go without them. When the time runs
        // out, the launch still succeeds.
        RunEngineUntil([this] { return m_rendererReady || !m_link; }, kStartSeconds);
        if (!m_rendererReady) Note("the renderer process did not get ready; pages have no renderer handlers");
    }
    // Until now OnAttached kept every page it could not place paused in m_unclaimed. From here on
    // it may match an arriving window with the requests in m_windowQueue.
    m_starting = false;
    // Pages the engine opened by itself before we were ready are not ours.
    for (auto& u : m_unclaimed) m_browserSession->CloseTarget(u.first);
    m_unclaimed.clear();
    return true;
}

// Starts the program and waits for it to connect to a socket that lives only for this one
// connection. m_link is set only when that succeeds, so a null m_link means that there is no
// renderer side.
bool BrowserProcess::StartRenderer(const std::string& program) {
    if (program.empty()) return false;
    if (access(program.c_str(), X_OK) != 0) {
        Note("no renderer executable at " + program);
        return false;
    }
    std::string path = m_folder.Path() + "/renderer.sock";
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // sun_path is a small fixed array and must also hold the terminating zero, so a path of
    // exactly its size is already too long. Without this test snprintf would cut the path and the
    // socket would get another name than the one given to the child.
    if (path.size() >= sizeof addr.sun_path) {
        Note("the renderer socket path is too long: " + path);
        return false;
    }
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    // The socket listens before the child is started, so the child can connect at once and needs
    // no retries.
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0) {
        ::close(listener);
        return false;
    }
    ChildLaunch launch;
    launch.program = program;
    launch.argv = {program, "--type=renderer", "--renderer-channel=" + path};
    launch.inheritOutput = true;
    m_rendererPid = SpawnChild(launch);
    if (m_rendererPid < 0) {
        ::close(listener);
        unlink(path.c_str());
        return false;
    }
    int fd = -1;
    auto deadline = kStartSeconds * 1000;
    // Waits in steps of 100 ms, so 30 seconds make at most 300 rounds without a connection. Each
    // idle round also checks whether the child has already ended, which saves waiting for one that
    // cannot connect any more.
    for (int waited = 0; waited < deadline && fd < 0; waited += 100) {
        struct pollfd pfd = {listener, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) {
            int status;
            if (waitpid(m_rendererPid, &status, WNOHANG) == m_rendererPid) {
                // waitpid has collected the child, so its number is free for another process. It
                // must not stay here for Stop to use.
                m_rendererPid = -1;
                break;
            }
            continue;
        }
        int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        struct ucred cred;
        socklen_t len = sizeof cred;
        // Only the process we started may serve as the renderer.
        if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid != m_rendererPid ||
            cred.uid != geteuid()) {
            Note("refused a renderer connection from another process");
            ::close(c);
            continue;
        }
        fd = c;
    }
    ::close(listener);
    // Removes only the name: the accepted connection goes on working, and nobody can connect by
    // that path any more.
    unlink(path.c_str());
    if (fd < 0) {
        Note("the renderer process did not connect");
        return false;
    }
    m_link.reset(new Link(fd));
    m_link->Start([this](const Json::Value& m) { OnRendererMessage(m); }, [this] { OnRendererClosed(); });
    // The init message opens the conversation on the link; the renderer's "ready" message later
    // fills m_routers and m_extensions.
    Json::Value init;
    init["t"] = "init";
    init["extra"] = Json::Value(Json::arrayValue);
    m_link->Send(init);
    return true;
}

// Does nothing without an instance, so it also serves a launch that failed part way. The local
// pointer keeps the object alive to the end, and s_instance is reset last, so clients that hear
// OnBeforeClose during the teardown can still reach the process through Get().
void BrowserProcess::Stop() {
    std::shared_ptr<BrowserProcess> p = s_instance;
    if (!p) return;
    SchemeRegistry::Get().SetChangeListener(nullptr);
    // Listed while the engine still runs: once a parent has ended, its children are given to
    // another parent and can no longer be found from its pid.
    std::vector<int> tree = ProcessTree(p->m_enginePid);
    if (p->m_engineOpen && p->m_browserSession) {
        p->m_browserSession->CloseBrowser();
        // The loop has to run here, because the engine's end is reported by OnEngineClosed as a
        // main loop task. That handler also destroys the browsers, so after an orderly close the
        // list below is empty.
        RunEngineUntil([&p] { return !p->m_engineOpen; }, 3.0);
    }
    if (p->m_connection) p->m_connection->Close();
    EndChild(p->m_enginePid, 2.0);
    for (int pid : tree)
        if (pid != p->m_enginePid) kill(pid, SIGKILL);
    if (p->m_link) p->m_link->Shutdown();
    EndChild(p->m_rendererPid, 2.0);
    // The references are copied first, because DestroyBrowser erases from m_browsers and would
    // break a loop over the map itself.
    std::vector<CefRefPtr<BrowserImpl>> left;
    for (auto& b : p->m_browsers) left.push_back(b.second);
    for (auto& b : left) p->DestroyBrowser(b);
    p->m_browserSession.reset();
    p->m_connection.reset();
    p->m_link.reset();
    p->m_folder.Remove();
    s_instance.reset();
}

void BrowserProcess::OnRendererClosed() {
    // Cleared first, so that navigations starting from now on do not wait for an answer that
    // cannot come. Those already held are finished below as not cancelled, which still leaves the
    // client its say in OnBeforeBrowse.
    m_rendererReady = false;
    Note("the renderer process ended");
    // Navigations it was asked about go on without its word.
    std::vector<int> held;
    for (auto& n : m_navigations) held.push_back(n.first);
    for (int id : held) FinishNavigation(id, false);
}

void BrowserProcess::OnEngineClosed() {
    // Every browser ends with the engine. Clearing the flag first makes CreateBrowser refuse new
    // ones, even when a client asks for one from within OnBeforeClose.
    m_engineOpen = false;
    std::vector<CefRefPtr<BrowserImpl>> left;
    for (auto& b : m_browsers) left.push_back(b.second);
    for (auto& b : left) DestroyBrowser(b);
}

// Sends the complete list of patterns again, not just what was added, so a removed scheme also
// stops being paused.
void BrowserProcess::OnSchemesChanged() {
    if (m_browserSession && m_engineOpen) m_browserSession->FetchEnable(FetchPatterns());
}

// A request that matches neither a registered origin nor the document pattern does not pass
// through OnRequestPaused at all. An origin's empty resource type stands for all types.
std::vector<devtools::FetchPattern> BrowserProcess::FetchPatterns() const {
    std::vector<devtools::FetchPattern> patterns;
    for (const auto& origin : SchemeRegistry::Get().Patterns()) patterns.push_back({origin, ""});
    // Every navigation waits for the renderer's and the client's word.
    patterns.push_back({"*", "Document"});
    return patterns;
}

std::vector<int> BrowserProcess::EngineProcessIds() {
    std::vector<int> ids = ProcessTree(m_enginePid);
    for (int pid : ProcessTree(m_rendererPid)) ids.push_back(pid);
    return ids;
}

// ---- browsers ------------------------------------------------------------

bool BrowserProcess::CreateBrowser(const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                   const std::string& url) {
    // A true result says only that creation has begun. The browser exists once its target has
    // attached, and the client learns of it through OnAfterCreated.
    if (!m_engineOpen) return false;
    PendingCreate create{info, client, SchemeRegistry::Get().ToEngineUrl(url)};
    if (m_headless) {
        m_browserSession->CreateTarget(
            "about:blank", info.width, info.height, false, [this, create](const std::string& targetId) {
                if (targetId.empty()) {
                    Note("the engine refused a new page");
                    return;
                }
                // The answer to createTarget and the attach event can come in either order. If the
                // attach was first, the page waits in m_unclaimed and the browser is made here;
                // otherwise the request is left in m_awaiting, where OnAttached finds it by target
                // id.
                auto it = m_unclaimed.find(targetId);
                if (it == m_unclaimed.end()) {
                    m_awaiting[targetId] = create;
                    return;
                }
                Attach attach = it->second;
                m_unclaimed.erase(it);
                CefRefPtr<BrowserImpl> b = new BrowserImpl(m_nextBrowserId++, create.client, false);
                SetUpBrowser(b, attach, &create);
            });
        return true;
    }
    // With windows: every browser is an app window of its own. A second
    // start of the engine with the same profile hands the window over to the
    // running engine and ends; the window arrives paused.
    m_windowQueue.push_back(create);
    ChildLaunch launch;
    launch.program = m_binary;
    launch.argv.push_back(m_binary);
    // The pipe flag is left out because this start gets no descriptors 3 and 4; its only task is
    // to pass the window to the running engine.
    for (auto& f : CommonFlags(m_profileDir))
        if (f != "--remote-debugging-pipe") launch.argv.push_back(f);
    launch.argv.push_back("--test-type");
    // The window opens on an empty document of its own (an app window needs
    // a URL) and goes to its page once it is set up and sized.
    launch.argv.push_back("--app=data:text/html,");
    if (info.width > 0 && info.height > 0)
        launch.argv.push_back("--window-size=" + std::to_string(info.width) + "," +
                              std::to_string(info.height));
    launch.outputFile = m_logFile;
    launch.temporaryFolder = m_folder.Path();
    int pid = SpawnChild(launch);
    if (pid < 0) {
        // No main loop turn has passed since the push, so the last entry is still the one added
        // above.
        m_windowQueue.pop_back();
        return false;
    }
    // The second start has to be waited for, or it would stay behind as a zombie. That can take a
    // while, so a thread of its own does it and the main loop goes on.
    std::thread([pid] { EndChild(pid, 10.0); }).detach();
    return true;
}

// Returns a copy, so a caller may close or destroy browsers while looping over it.
std::vector<CefRefPtr<BrowserImpl>> BrowserProcess::Browsers() {
    std::vector<CefRefPtr<BrowserImpl>> all;
    for (auto& b : m_browsers) all.push_back(b.second);
    return all;
}

// Null is a normal answer: callbacks keep only the id, and the browser may have closed since they
// were set up.
CefRefPtr<BrowserImpl> BrowserProcess::FindBrowser(int id) {
    auto it = m_browsers.find(id);
    return it == m_browsers.end() ? nullptr : it->second;
}

// Decides whose page a new target is, and the order of the tests matters. A target id that
// createTarget has returned is certain, so it comes first. Pop-ups come next: tested after the
// window queue, a pop-up that opens while a window is on its way would take that window's request.
// What is left goes to m_unclaimed.
void BrowserProcess::OnAttached(const devtools::TargetInfo& info, const std::string& sessionId,
                                bool waiting) {
    if (info.type != "page") {
        // Other kinds of target (the windowed engine's own UI, workers) run on.
        if (waiting) {
            // A short-lived session is enough to send the one command that lets the target run; it
            // is never listened to.
            devtools::Session other(*m_connection, sessionId);
            other.RunIfWaitingForDebugger();
        }
        return;
    }
    Attach attach{info, sessionId};
    auto awaited = m_awaiting.find(info.targetId);
    if (awaited != m_awaiting.end()) {
        PendingCreate create = awaited->second;
        m_awaiting.erase(awaited);
        CefRefPtr<BrowserImpl> b = new BrowserImpl(m_nextBrowserId++, create.client, false);
        SetUpBrowser(b, attach, &create);
        return;
    }
    if (!info.openerId.empty()) {
        auto opener = m_byTarget.find(info.openerId);
        if (opener != m_byTarget.end()) {
            CefRefPtr<BrowserImpl> parent = FindBrowser(opener->second);
            CefRefPtr<CefClient> client = parent ? parent->m_client : nullptr;
            // Asked while the pop-up is still held before its first step: a
            // cancelled one never runs anything and never becomes a browser.
            CefRefPtr<CefLifeSpanHandler> life = client ? client->GetLifeSpanHandler() : nullptr;
            if (life && life->OnBeforePopup(parent.get(), parent->m_mainFrame.get(),
                                            SchemeRegistry::Get().FromEngineUrl(info.url), "")) {
                m_browserSession->CloseTarget(info.targetId);
                return;
            }
            // The pop-up shares its opener's client. The null in the next line stands for "no
            // request of ours": the pop-up keeps the URL its opener gave it, and SetUpBrowser
            // sends no navigation.
            CefRefPtr<BrowserImpl> b = new BrowserImpl(m_nextBrowserId++, client, true);
            SetUpBrowser(b, attach, nullptr);
            return;
        }
    }
    if (!m_headless && !m_windowQueue.empty() && !m_starting) {
        PendingCreate create = m_windowQueue.front();
        m_windowQueue.erase(m_windowQueue.begin());
        CefRefPtr<BrowserImpl> b = new BrowserImpl(m_nextBrowserId++, create.client, false);
        SetUpBrowser(b, attach, &create);
        return;
    }
    // The answer to createTarget in CreateBrowser looks here for a page that attached first.
    // OnTargetDestroyed removes the entry if the page goes away unclaimed.
    m_unclaimed[info.targetId] = attach;
    // Held paused while a page we asked for may still be on its way: the
    // answer to createTarget can come after the attach.
    if (m_starting || m_creating > 0) return;
    // Not created by us and not opened by one of ours: let it run.
    devtools::Session other(*m_connection, sessionId);
    other.RunIfWaitingForDebugger();
}

void BrowserProcess::SetUpBrowser(CefRefPtr<BrowserImpl> b, const Attach& attach,
                                  const PendingCreate* create) {
    // The browser is entered under its own id, its session id and its target id before anything is
    // sent, since events find it through these maps. DestroyBrowser has to take it out of all
    // three.
    b->m_targetId = attach.info.targetId;
    b->m_session.reset(new devtools::Session(*m_connection, attach.sessionId));
    m_browsers[b->m_id] = b;
    m_bySession[attach.sessionId] = b->m_id;
    m_byTarget[attach.info.targetId] = b->m_id;
    // The main frame of a page has the same id as its target, and FrameFor marks it as main by
    // that comparison. m_mainFrame is still null during the call, so no separate "frame" message
    // goes out; the frame travels inside browserCreated, which must be the renderer's first word
    // of this browser.
    CefRefPtr<BrowserFrame> main = FrameFor(b, attach.info.targetId);
    main->m_url = SchemeRegistry::Get().FromEngineUrl(attach.info.url);
    b->m_mainFrame = main;
    if (create) {
        b->m_rect = CefRect(create->info.x, create->info.y, create->info.width, create->info.height);
        b->m_visible = !create->info.hidden;
    }
    ListenPage(b);

    Json::Value created;
    created["t"] = "browserCreated";
    created["browser"] = b->m_id;
    created["popup"] = b->m_popup;
    created["frame"] = FrameJson(b, main);
    ToRenderer(created);

    // The page navigates only once every part of its set-up has been
    // answered: a navigation sent earlier may start before the injected
    // scripts are in place.
    devtools::Session& s = *b->m_session;
    // Counts the commands still unanswered. In headless mode with one router, a ready renderer and
    // no extensions these are 8: page, runtime, focus, two for the router, two for the engine's
    // script and the resume. The eighth answer sends the navigation.
    auto left = std::make_shared<int>(0);
    int id = b->m_id;
    std::string url = create ? create->url : std::string();
    devtools::Done step = [this, left, id, url](bool) {
        // The result of a command is ignored, so one that failed counts as answered and does not
        // keep the page from loading. A pop-up has an empty url and goes no further.
        if (--*left > 0 || url.empty()) return;
        CefRefPtr<BrowserImpl> br = FindBrowser(id);
        if (!br || !br->m_session) return;
        br->m_loading = true;
        br->m_session->Navigate(url);
    };
    // Raises the count at the moment a command is issued. Answers arrive as main loop tasks, so
    // the count cannot reach zero while this method is still adding to it.
    auto counted = [left, step]() {
        ++*left;
        return step;
    };
    s.PageEnable(counted());
    s.RuntimeEnable(counted());
    // Without a window system nothing gives a page the focus, and a page
    // without it sees no focus changes at all; each page then behaves as a
    // window of its own that has the focus, as a desktop window does when it
    // is used.
    if (m_headless) s.SetFocusEmulation(true, counted());
    for (size_t i = 0; i < m_routers.size(); ++i) {
        // The binding comes before its script: the script looks for the binding when it starts and
        // does nothing if it is missing.
        s.AddBinding(BindingName(i), counted());
        s.AddScriptToEvaluateOnNewDocument(RouterScript(i), counted());
    }
    // Focus events have no receiver but the renderer process, so without it neither the binding
    // nor the script is added.
    if (m_rendererReady) {
        s.AddBinding(kEngineBinding, counted());
        s.AddScriptToEvaluateOnNewDocument(EngineScript(), counted());
    }
    for (const auto& code : m_extensions) s.AddScriptToEvaluateOnNewDocument(code, counted());
    // Counted here although the windowed branch uses it only after the window has its size. The
    // navigation therefore waits for the sizing as well.
    devtools::Done resumed = counted();
    if (create && !m_headless) {
        // A real window gets its size before its page runs, so the page
        // never sees another one.
        CefRect rect = b->m_rect;
        bool hidden = create->info.hidden;
        // With windows the page stays paused through two more answers: the window's id, then the
        // new bounds. Each step looks the browser up again, since it can close in between.
        m_browserSession->GetWindowForTarget(
            b->m_targetId,
            [this, id, rect, hidden, resumed](bool ok, int windowId, const devtools::WindowBounds& bounds) {
                CefRefPtr<BrowserImpl> br = FindBrowser(id);
                if (!br || !br->m_session) return;
                auto resume = [this, id, resumed](bool) {
                    CefRefPtr<BrowserImpl> again = FindBrowser(id);
                    if (again && again->m_session) again->m_session->RunIfWaitingForDebugger(resumed);
                };
                // The page has to be resumed even without a window, or it would stay paused and
                // the navigation would not be sent.
                if (!ok) {
                    resume(false);
                    return;
                }
                br->m_windowId = windowId;
                // Starts from the real bounds, so what the request leaves open stays as it is:
                // 1200 x 900 with a request of width 800 and height 0 becomes 800 x 900. The state
                // is cleared because the protocol does not take a minimized or maximized state
                // together with a size.
                devtools::WindowBounds want = bounds;
                want.windowState.clear();
                if (rect.width > 0) want.width = rect.width;
                if (rect.height > 0) want.height = rect.height;
                // A position of 0,0 counts as not given and leaves the window where it was placed.
                if (rect.x || rect.y) want.left = rect.x, want.top = rect.y;
                br->m_rect = CefRect(want.left, want.top, want.width, want.height);
                m_browserSession->SetWindowBounds(windowId, want, resume);
                if (hidden) br->Hide();
            });
    } else {
        s.RunIfWaitingForDebugger(resumed);
    }
    // DestroyBrowser reports OnBeforeClose only for browsers with this mark. It is set before the
    // client is called, so the pair stays complete even if the browser is destroyed from within
    // OnAfterCreated.
    b->m_created = true;
    if (b->m_client) {
        if (CefRefPtr<CefLifeSpanHandler> life = b->m_client->GetLifeSpanHandler())
            life->OnAfterCreated(b.get());
    }
}

// Creates the frame on first mention, because a context or navigation event may name it before any
// attach event has. The number it gets here is what the client and the renderer know it by.
CefRefPtr<BrowserFrame> BrowserProcess::FrameFor(CefRefPtr<BrowserImpl> b, const std::string& cdpId) {
    auto it = b->m_frames.find(cdpId);
    if (it != b->m_frames.end()) return it->second;
    CefRefPtr<BrowserFrame> f = new BrowserFrame(b->m_id, m_nextFrameId++, cdpId, cdpId == b->m_targetId);
    b->m_frames[cdpId] = f;
    if (b->m_mainFrame) SendFrame(b, f);
    return f;
}

// Paused requests name only a frame, so every browser has to be searched. For a frame that is not
// ours the result is null and the out parameter stays untouched.
CefRefPtr<BrowserImpl> BrowserProcess::BrowserOfFrame(const std::string& cdpId,
                                                      CefRefPtr<BrowserFrame>* frame) {
    for (auto& b : m_browsers) {
        auto it = b.second->m_frames.find(cdpId);
        if (it != b.second->m_frames.end()) {
            if (frame) *frame = it->second;
            return b.second;
        }
    }
    return nullptr;
}

void BrowserProcess::SendFrame(CefRefPtr<BrowserImpl> b, CefRefPtr<BrowserFrame> f) {
    Json::Value m;
    m["t"] = "frame";
    m["browser"] = b->m_id;
    m["frame"] = FrameJson(b, f);
    ToRenderer(m);
}

void BrowserProcess::ListenPage(CefRefPtr<BrowserImpl> b) {
    // The handlers capture the id, not a reference: the browser owns the session and the session
    // holds the handlers, so a reference would keep the browser alive in a circle.
    int id = b->m_id;
    devtools::SessionEvents e;
    e.contextCreated = [this, id](const devtools::ContextInfo& c) {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        // Only the context of the page's own scripts counts. Isolated worlds get no record, and
        // calls from them are dropped as unknown.
        if (!b || !c.isDefault || c.frameId.empty()) return;
        CefRefPtr<BrowserFrame> f = FrameFor(b, c.frameId);
        // The renderer side judges a context by its frame's URL: that URL
        // must be the context's document's. When the engine reports the
        // context before the navigation, the frame's URL is the previous
        // document's; it then stands at what is known, the context's origin.
        std::string frameOrigin = OriginOf(SchemeRegistry::Get().ToEngineUrl(f->m_url));
        // Two opaque origins are left alone even if their texts differ. If the frame shows host a
        // and the context belongs to host b, the URL becomes the root of b; if the context is
        // opaque, it becomes about:blank.
        if (frameOrigin != c.origin && (TupleOrigin(c.origin) || !frameOrigin.empty())) {
            f->m_url =
                TupleOrigin(c.origin) ? SchemeRegistry::Get().FromEngineUrl(c.origin + "/") : "about:blank";
            SendFrame(b, f);
        }
        // The uid comes from a counter of our own and is not used twice, unlike the engine's
        // context numbers. It is the number that the client, the renderer and the queries carry.
        ContextRecord rec{m_nextContextUid++, c.id, c.uniqueId, c.frameId, c.origin};
        b->m_contexts[rec.uid] = rec;
        b->m_contextOfCdpId[c.id] = rec.uid;
        m_contextsByUid[rec.uid] = id;
        f->m_context = rec.uid;
        Json::Value m = ContextMessage("contextCreated", id, f->m_id, rec.uid);
        ToRenderer(m);
        // With no renderer side to judge it, no router serves it.
        if (!m_rendererReady || !m_link) OnServed(b, rec.uid, Json::Value(Json::arrayValue));
    };
    // Takes a context out of every map that names it. A uid already released is not found and
    // nothing happens, so overlapping destroy and clear events do no harm.
    auto release = [this, id](int uid) {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (!b) return;
        auto it = b->m_contexts.find(uid);
        if (it == b->m_contexts.end()) return;
        ContextRecord rec = it->second;
        b->m_contexts.erase(it);
        auto cdp = b->m_contextOfCdpId.find(rec.cdpId);
        // The engine's number may already belong to a newer context. If uid 6 has taken over
        // number 3 from uid 5, the late release of 5 must leave the entry 3 -> 6 alone.
        if (cdp != b->m_contextOfCdpId.end() && cdp->second == uid) b->m_contextOfCdpId.erase(cdp);
        m_contextsByUid.erase(rec.uid);
        auto fit = b->m_frames.find(rec.frameCdpId);
        Json::Int64 frameId = -1;
        if (fit != b->m_frames.end()) {
            frameId = fit->second->m_id;
            // In the same way the frame may already show its next document, whose context must
            // stay in place.
            if (fit->second->m_context == rec.uid) fit->second->m_context = 0;
        }
        Json::Value m = ContextMessage("contextReleased", id, frameId, rec.uid);
        ToRenderer(m);
        // What the renderer side's router sends when a context with queries
        // goes: the browser side cancels them.
        for (size_t i = 0; i < m_routers.size() && i < kMaxRouters; ++i) {
            // Only routers that served the context can have queries from it, so the client is not
            // troubled with cancels for the others.
            if (!(rec.served & (1u << i))) continue;
            CefRefPtr<CefProcessMessage> cancel = CefProcessMessage::Create(m_routers[i].cancel + "Msg");
            cancel->GetArgumentList()->SetInt(0, rec.uid);
            cancel->GetArgumentList()->SetInt(1, -1);
            ToClient(b, cancel);
        }
    };
    // The engine's unique id says which context went; the reused id alone
    // may name a newer context of the same number in another process.
    e.contextDestroyed = [this, id, release](int cdpId, const std::string& uniqueId) {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (!b) return;
        if (uniqueId.empty()) {
            if (const ContextRecord* rec = ContextOfCdpId(b, cdpId)) release(rec->uid);
            return;
        }
        // The method returns right after release, which erases from the very map this loop walks.
        for (auto& c : b->m_contexts)
            if (c.second.uniqueId == uniqueId) return release(c.first);
    };
    e.contextsCleared = [this, id, release] {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (!b) return;
        // The uids are collected first, again because release changes the map.
        std::vector<int> uids;
        for (auto& c : b->m_contexts) uids.push_back(c.first);
        for (int uid : uids) release(uid);
    };
    e.bindingCalled = [this, id](const std::string& name, const std::string& payload, int contextId) {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (!b) return;
        // The context number is supplied by the engine with the call and is not part of the page's
        // text, so a page cannot speak for another context.
        const ContextRecord* context = ContextOfCdpId(b, contextId);
        if (!context) {
            NoteDropped("page call", "a call from a context that is not known");
            return;
        }
        if (name == kEngineBinding) {
            OnEngineCall(b, *context, payload);
            return;
        }
        for (size_t i = 0; i < m_routers.size(); ++i) {
            if (name != BindingName(i)) continue;
            OnPageCall(b, *context, i, payload);
            return;
        }
    };
    e.frameNavigated = [this, id](const devtools::FrameInfo& fi) {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (!b) return;
        CefRefPtr<BrowserFrame> f = FrameFor(b, fi.id);
        // The frame is updated and sent to the renderer before the load events go out, so a client
        // asking for the URL in OnLoadStart gets the new document's.
        f->m_url = SchemeRegistry::Get().FromEngineUrl(fi.url);
        f->m_name = fi.name;
        if (!fi.parentId.empty()) f->m_parentCdpId = fi.parentId;
        SendFrame(b, f);
        // The noted reason is used up once the navigation has arrived; left in place, it would
        // give its type to the frame's next navigation.
        m_requested.erase(fi.id);
        if (f->m_main) {
            b->m_hasDocument = true;
            if (CefRefPtr<CefLoadHandler> load = b->m_client ? b->m_client->GetLoadHandler() : nullptr)
                load->OnLoadStart(b.get(), f.get());
            Json::Value m;
            m["t"] = "load";
            m["browser"] = id;
            m["frame"] = static_cast<Json::Int64>(f->m_id);
            m["state"] = "start";
            ToRenderer(m);
        }
    };
    e.navigationRequested = [this](const std::string& frameId, const std::string& reason,
                                   const std::string& url) {
        // Kept until the navigation's request is paused, where StartNavigation turns the reason
        // into a navigation type.
        m_requested[frameId] = {reason, url};
    };
    e.frameAttached = [this, id](const std::string& frameId, const std::string& parentId) {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (!b) return;
        CefRefPtr<BrowserFrame> f = FrameFor(b, frameId);
        f->m_parentCdpId = parentId;
        SendFrame(b, f);
    };
    e.frameDetached = [this, id](const std::string& frameId) {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (!b) return;
        auto it = b->m_frames.find(frameId);
        // The main frame is not removed here; it ends with its browser.
        if (it == b->m_frames.end() || it->second->m_main) return;
        // A client may still hold the frame, so it is marked invalid before it leaves the map.
        it->second->m_valid = false;
        Json::Value m;
        m["t"] = "frameDetached";
        m["browser"] = id;
        m["frame"] = static_cast<Json::Int64>(it->second->m_id);
        ToRenderer(m);
        b->m_frames.erase(it);
    };
    e.loadEventFired = [this, id] {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (!b) return;
        b->m_loading = false;
        if (CefRefPtr<CefLoadHandler> load = b->m_client ? b->m_client->GetLoadHandler() : nullptr) {
            // The load event carries no HTTP status, so the client and the renderer are both told
            // a fixed 200.
            load->OnLoadingStateChange(b.get(), false, false, false);
            load->OnLoadEnd(b.get(), b->m_mainFrame.get(), 200);
        }
        if (b->m_mainFrame) {
            Json::Value m;
            m["t"] = "load";
            m["browser"] = id;
            m["frame"] = static_cast<Json::Int64>(b->m_mainFrame->m_id);
            m["state"] = "end";
            m["status"] = 200;
            ToRenderer(m);
        }
    };
    e.exceptionThrown = [this, id](const devtools::ExceptionInfo& x) {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (!b) return;
        // The exception is reported with the uid of its context. One from a context without a
        // record cannot be assigned and is dropped.
        const ContextRecord* context = ContextOfCdpId(b, x.contextId);
        if (!context) return;
        CefRefPtr<BrowserFrame> f = FrameFor(b, context->frameCdpId);
        Json::Value m = ContextMessage("exception", id, f->m_id, context->uid);
        m["text"] = x.text;
        m["url"] = SchemeRegistry::Get().FromEngineUrl(x.url);
        m["line"] = x.line;
        m["column"] = x.column;
        ToRenderer(m);
    };
    b->m_session->Listen(e);
}

// A closing page can be reported both by this event and by targetDestroyed, in either order. The
// first destroys the browser and clears the maps, so the second finds nothing.
void BrowserProcess::OnDetached(const std::string& sessionId) {
    auto it = m_bySession.find(sessionId);
    if (it == m_bySession.end()) return;
    if (CefRefPtr<BrowserImpl> b = FindBrowser(it->second)) DestroyBrowser(b);
}

void BrowserProcess::OnTargetDestroyed(const std::string& targetId) {
    m_unclaimed.erase(targetId);
    auto it = m_byTarget.find(targetId);
    if (it == m_byTarget.end()) return;
    if (CefRefPtr<BrowserImpl> b = FindBrowser(it->second)) DestroyBrowser(b);
}

// The m_valid test makes this run once per browser. The parameter is a reference of its own, which
// keeps the object alive after it has left the maps.
void BrowserProcess::DestroyBrowser(CefRefPtr<BrowserImpl> b) {
    if (!b->m_valid) return;
    b->m_valid = false;
    std::vector<int> contexts;
    for (auto& c : b->m_contexts) contexts.push_back(c.second.uid);
    for (int uid : contexts) {
        // The frame is given as -1, since the browser goes as a whole. The renderer hears of each
        // context before browserDestroyed, so its records empty from the inside out.
        Json::Value m = ContextMessage("contextReleased", b->m_id, -1, uid);
        ToRenderer(m);
        m_contextsByUid.erase(uid);
    }
    b->m_contexts.clear();
    b->m_contextOfCdpId.clear();
    Json::Value gone;
    gone["t"] = "browserDestroyed";
    gone["browser"] = b->m_id;
    ToRenderer(gone);
    for (auto& f : b->m_frames) f.second->m_valid = false;
    m_browsers.erase(b->m_id);
    // The erase call returns the next valid position; advancing an erased iterator would be
    // undefined.
    for (auto it = m_bySession.begin(); it != m_bySession.end();)
        it = it->second == b->m_id ? m_bySession.erase(it) : std::next(it);
    m_byTarget.erase(b->m_targetId);
    b->m_session.reset();
    // The client is told last, when FindBrowser no longer knows the browser and its session is
    // gone. From OnBeforeClose it can therefore read the object but no longer drive the page.
    if (b->m_created && b->m_client) {
        if (CefRefPtr<CefLifeSpanHandler> life = b->m_client->GetLifeSpanHandler())
            life->OnBeforeClose(b.get());
    }
}

// Only asks the engine. The object is taken down when the detach or destroy event comes back.
void BrowserProcess::CloseBrowser(int browserId) {
    CefRefPtr<BrowserImpl> b = FindBrowser(browserId);
    if (b && m_browserSession) m_browserSession->CloseTarget(b->m_targetId);
}

// Tests the owner too, so a message that pairs one browser's id with a context of another is
// refused.
bool BrowserProcess::ContextAlive(int browserId, int uid) {
    auto it = m_contextsByUid.find(uid);
    return it != m_contextsByUid.end() && it->second == browserId;
}

// The pointer leads into m_contexts and holds only until that entry is erased, so it must not be
// kept across a release or into a later task.
const ContextRecord* BrowserProcess::ContextOfCdpId(CefRefPtr<BrowserImpl> b, int cdpId) {
    auto uid = b->m_contextOfCdpId.find(cdpId);
    if (uid == b->m_contextOfCdpId.end()) return nullptr;
    auto rec = b->m_contexts.find(uid->second);
    return rec == b->m_contexts.end() ? nullptr : &rec->second;
}

// Code for a context that has gone is dropped without a note, as a page may leave at any time
// while a message is under way.
void BrowserProcess::Evaluate(int browserId, int uid, const std::string& code) {
    if (!ContextAlive(browserId, uid)) return;
    CefRefPtr<BrowserImpl> b = FindBrowser(browserId);
    if (!b || !b->m_session) return;
    auto rec = b->m_contexts.find(uid);
    if (rec != b->m_contexts.end()) EvaluateIn(b, rec->second, code);
}

void BrowserProcess::EvaluateIn(CefRefPtr<BrowserImpl> b, const ContextRecord& context,
                                const std::string& code) {
    // Both ids are passed: the number alone may by now mean a context in another process, the
    // unique id does not.
    b->m_session->Evaluate(code, context.cdpId, context.uniqueId, false);
}

void BrowserProcess::ExecuteInFrame(int browserId, int64 frameId, const std::string& code) {
    CefRefPtr<BrowserImpl> b = FindBrowser(browserId);
    if (!b || !b->m_session) return;
    CefRefPtr<CefFrame> f = b->GetFrame(frameId);
    if (!f) return;
    BrowserFrame* frame = static_cast<BrowserFrame*>(f.get());
    auto rec = b->m_contexts.find(frame->m_context);
    // An m_context of 0 means that the frame has no document context at the moment.
    if (!frame->m_context || rec == b->m_contexts.end()) return;
    // Only into the document whose URL the caller saw: between a navigation
    // and its new context the frame's context may be another document's.
    std::string origin = OriginOf(SchemeRegistry::Get().ToEngineUrl(frame->m_url));
    // The same rule as in contextCreated: origins with a host must be equal, while two opaque ones
    // pass.
    if (origin != rec->second.origin && (TupleOrigin(rec->second.origin) || !origin.empty())) return;
    EvaluateIn(b, rec->second, code);
}

bool BrowserProcess::SendToRenderer(int browserId, CefRefPtr<CefProcessMessage> message) {
    if (!m_link) return false;
    Json::Value m;
    m["t"] = "message";
    m["browser"] = browserId;
    m["name"] = message->GetName().ToString();
    m["args"] = ListToJson(message->GetArgumentList());
    return m_link->Send(m);
}

// Without a link the message is dropped, so callers need not test for a renderer. Where a lost
// message matters, as in StartNavigation, the link's own result is used instead.
void BrowserProcess::ToRenderer(const Json::Value& message) {
    if (m_link) m_link->Send(message);
}

void BrowserProcess::ToClient(CefRefPtr<BrowserImpl> b, CefRefPtr<CefProcessMessage> message) {
    // The message is presented as coming from the renderer process even when it was made here, so
    // the client's message router treats both alike.
    if (b->m_valid && b->m_client) b->m_client->OnProcessMessageReceived(b.get(), PID_RENDERER, message);
}

// A page's call of router `index`, as its page functions make it:
// "Q<slot>:<0|1>:<request>" asks (persistent or not), "C<slot>" cancels. The
// message for the browser side is made here, from values the page cannot
// shape: the context and frame are the engine's own, the slot a number.
void BrowserProcess::OnPageCall(CefRefPtr<BrowserImpl> b, const ContextRecord& context, size_t index,
                                const std::string& payload) {
    // The range test comes first because shifting by 32 or more is undefined. The injected script
    // refuses unserved calls too, but this check does not rely on code that runs inside the page.
    if (index >= kMaxRouters || !(context.served & (1u << index))) {
        NoteDropped("page call", "a call from a frame its router does not serve");
        return;
    }
    PageCall call;
    // "Q3:1:hello" is a persistent query in slot 3 with the text "hello"; "C3" cancels slot 3.
    if (!ParsePageCall(payload, call)) {
        NoteDropped("page call", "a malformed call: " + payload.substr(0, 40));
        return;
    }
    CefRefPtr<BrowserFrame> frame = FrameFor(b, context.frameCdpId);
    const Router& router = m_routers[index];
    // The renderer side keeps the books of its pending queries; it hears of
    // each before its answer can come, over the same ordered channel.
    Json::Value notice = ContextMessage(call.cancel ? "cancel" : "query", b->m_id, frame->m_id, context.uid);
    notice["router"] = static_cast<int>(index);
    notice["id"] = call.slot;
    if (!call.cancel) notice["persistent"] = call.persistent;
    ToRenderer(notice);
    if (!call.cancel) {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(router.query + "Msg");
        CefRefPtr<CefListValue> a = m->GetArgumentList();
        // The receiver reads the arguments by position: context, frame, slot, request, persistent.
        // A cancel has only context and slot. Context and slot together name a query, since slots
        // are counted anew in each document.
        a->SetInt(0, context.uid);
        a->SetInt(1, static_cast<int>(frame->m_id));
        a->SetInt(2, call.slot);
        a->SetString(3, CefString(std::move(call.request)));
        a->SetBool(4, call.persistent);
        ToClient(b, m);
    } else {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(router.cancel + "Msg");
        m->GetArgumentList()->SetInt(0, context.uid);
        m->GetArgumentList()->SetInt(1, call.slot);
        ToClient(b, m);
    }
}

void BrowserProcess::OnEngineCall(CefRefPtr<BrowserImpl> b, const ContextRecord& context,
                                  const std::string& payload) {
    Json::Value node(Json::nullValue);
    // "E1:INPUT" gives an editable node with the tag INPUT, and "F" leaves node null for no focus.
    // Tags longer than 64 bytes are turned away, as the text comes from within the page.
    if (payload.size() >= 3 && payload[0] == 'E' && (payload[1] == '0' || payload[1] == '1') &&
        payload[2] == ':' && payload.size() <= 3 + 64) {
        node = Json::Value(Json::objectValue);
        node["editable"] = payload[1] == '1';
        node["tag"] = payload.substr(3);
    } else if (payload != "F") {
        NoteDropped("page call", "a malformed engine event");
        return;
    }
    Json::Value m = ContextMessage("focus", b->m_id, FrameFor(b, context.frameCdpId)->m_id, context.uid);
    m["node"] = node;
    ToRenderer(m);
}

// The renderer side's word on a new context: which of its routers serve it.
// The page functions of the others refuse every query from then on, before
// it leaves the page.
void BrowserProcess::OnServed(CefRefPtr<BrowserImpl> b, int uid, const Json::Value& routers) {
    if (!b->m_session || !ContextAlive(b->m_id, uid)) return;
    auto rec = b->m_contexts.find(uid);
    if (rec == b->m_contexts.end()) return;
    unsigned served = 0;
    for (const Json::Value& r : routers) {
        // A bad number is skipped and the rest still count. The routers 0 and 2 give the bits 1 +
        // 4 = 5.
        if (!r.isUInt() || r.asUInt() >= m_routers.size() || r.asUInt() >= kMaxRouters) {
            NoteDropped("renderer", "a router that does not exist");
            continue;
        }
        served |= 1u << r.asUInt();
    }
    // Stored before the gate is opened below: opening it releases the held calls, and OnPageCall
    // checks them against this value.
    rec->second.served = served;
    for (size_t i = 0; i < m_routers.size() && i < kMaxRouters; ++i) {
        bool open = served & (1u << i);
        // Calls the router's answer function with slot 0, the gate. For an open router the
        // arguments are (0,true,'',0), for a closed one (0,false,'not allowed in this frame',403).
        // The ?. makes the call do nothing in a document that has no such function.
        std::string code = "window[Symbol.for(" + JsString("vorn.router." + m_routers[i].query) + ")]?.(0," +
                           (open ? "true,''" : "false,'not allowed in this frame'") + "," +
                           (open ? "0" : "403") + ")";
        EvaluateIn(b, rec->second, code);
    }
}

void BrowserProcess::OnRendererMessage(const Json::Value& m) {
    using json::Bool;
    using json::Int;
    using json::Int64;
    using json::String;
    std::string t;
    // Each message is checked for its fields before anything is done with it. A malformed one is
    // noted and dropped, and the link stays in use.
    if (!String(m, "t", t)) return NoteDropped("renderer", "a message without a type");
    if (t == "ready") {
        const Json::Value* routers = json::Array(m, "routers");
        const Json::Value* extensions = json::Array(m, "extensions");
        if (!routers || !extensions) return NoteDropped("renderer", "a malformed ready");
        // The lists are replaced as a whole. Pages already set up keep the scripts they were
        // given, as these are injected only in SetUpBrowser.
        m_routers.clear();
        for (const auto& r : *routers) {
            Router router;
            if (!String(r, "query", router.query) || !String(r, "cancel", router.cancel)) {
                NoteDropped("renderer", "a malformed router");
                continue;
            }
            m_routers.push_back(router);
        }
        m_extensions.clear();
        for (const auto& x : *extensions) {
            std::string code;
            if (String(x, "code", code))
                m_extensions.push_back(code);
            else
                NoteDropped("renderer", "a malformed extension");
        }
        m_rendererReady = true;
        return;
    }
    if (t == "navigated") {
        int id;
        bool cancel;
        if (!Int(m, "id", id) || !Bool(m, "cancel", cancel))
            return NoteDropped("renderer", "a malformed navigated");
        // An answer for a navigation that is already finished finds no entry and is ignored.
        if (m_navigations.count(id)) FinishNavigation(id, cancel);
        return;
    }
    int browserId;
    // "ready" and "navigated" were handled above because they name no browser; all the types below
    // need one.
    if (!Int(m, "browser", browserId))
        return NoteDropped("renderer", "a " + t.substr(0, 20) + " without a browser");
    CefRefPtr<BrowserImpl> b = FindBrowser(browserId);
    if (t == "message") {
        std::string name;
        const Json::Value* args = json::Array(m, "args");
        if (!String(m, "name", name) || !args) return NoteDropped("renderer", "a malformed message");
        // Not noted as an error: the browser may have closed while the message was on its way.
        if (!b || !b->m_valid || !b->m_client) return;
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
        if (!ListFromJson(*args, message->GetArgumentList()))
            return NoteDropped("renderer", "a message with malformed arguments");
        b->m_client->OnProcessMessageReceived(b.get(), PID_RENDERER, message);
    } else if (t == "eval") {
        int context;
        std::string code;
        if (!Int(m, "context", context) || !String(m, "code", code))
            return NoteDropped("renderer", "a malformed eval");
        // Meant for one exact context, so it does nothing once that document has gone, whereas
        // "exec" below goes to whatever document the frame shows.
        Evaluate(browserId, context, code);
    } else if (t == "answer") {
        int context, id, code;
        bool ok;
        std::string key, text;
        if (!Int(m, "context", context) || !Int(m, "id", id) || !Int(m, "code", code) || !Bool(m, "ok", ok) ||
            !String(m, "key", key) || !String(m, "text", text))
            return NoteDropped("renderer", "a malformed answer");
        // The query's document may have been left before its answer came; the answer is then
        // dropped and must not reach the document that followed it.
        if (!ContextAlive(browserId, context) || !b || !b->m_session) return;
        auto rec = b->m_contexts.find(context);
        if (rec == b->m_contexts.end()) return;
        // One short expression with the answer written in: for the usual
        // answers its text repeats (the page reuses answered slots), so the
        // engine finds it compiled, where every argument of a function call
        // would be compiled anew.
        std::string expression = "window[Symbol.for(" + JsString(key) + ")]?.(" + std::to_string(id) + "," +
                                 (ok ? "true" : "false") + "," + JsString(text) + "," + std::to_string(code) +
                                 ")";
        EvaluateIn(b, rec->second, expression);
    } else if (t == "exec") {
        int64_t frame;
        std::string code;
        if (!Int64(m, "frame", frame) || !String(m, "code", code))
            return NoteDropped("renderer", "a malformed exec");
        ExecuteInFrame(browserId, frame, code);
    } else if (t == "served") {
        int context;
        const Json::Value* routers = json::Array(m, "routers");
        if (!Int(m, "context", context) || !routers) return NoteDropped("renderer", "a malformed served");
        if (b) OnServed(b, context, *routers);
    } else {
        NoteDropped("renderer", "a message of an unknown type");
    }
}

// Documents, including those of child frames, must be agreed to first. Other types are paused only
// for registered schemes and are served at once.
void BrowserProcess::OnRequestPaused(const devtools::PausedRequest& r) {
    if (r.resourceType == "Document")
        StartNavigation(r);
    else
        ServeRequest(r);
}

void BrowserProcess::StartNavigation(const devtools::PausedRequest& r) {
    CefRefPtr<BrowserFrame> frame;
    CefRefPtr<BrowserImpl> browser = BrowserOfFrame(r.frameId, &frame);
    if (!browser || !frame) {
        // Not a page of ours.
        ServeRequest(r);
        return;
    }
    int id = m_nextNavigation++;
    // Holds the paused request until FinishNavigation is called with this id. Browser and frame
    // are kept as numbers, because either can go while the renderer decides.
    m_navigations[id] = Navigation{r, browser->m_id, frame->m_id, !r.redirectedFrom.empty()};
    if (!m_rendererReady || !m_link) {
        FinishNavigation(id, false);
        return;
    }
    std::string reason;
    // The reason is only read, not erased: a redirect pauses the same navigation again and needs
    // it once more. frameNavigated removes it.
    auto asked = m_requested.find(r.frameId);
    if (asked != m_requested.end()) reason = asked->second.first;
    Json::Value m;
    m["t"] = "navigation";
    m["browser"] = browser->m_id;
    m["frame"] = static_cast<Json::Int64>(frame->m_id);
    m["id"] = id;
    m["url"] = SchemeRegistry::Get().FromEngineUrl(r.url);
    m["method"] = r.method;
    m["type"] = static_cast<int>(NavigationTypeOf(reason, r.method));
    m["redirect"] = !r.redirectedFrom.empty();
    // If the message could not be sent, no answer will come, and the request would stay paused.
    if (!m_link->Send(m)) FinishNavigation(id, false);
}

void BrowserProcess::FinishNavigation(int id, bool cancel) {
    auto it = m_navigations.find(id);
    if (it == m_navigations.end()) return;
    Navigation n = it->second;
    // Removed before the client is called, so a second answer or a close of the renderer meanwhile
    // cannot finish the same request twice.
    m_navigations.erase(it);
    CefRefPtr<BrowserImpl> b = FindBrowser(n.browserId);
    CefRefPtr<CefFrame> frame = b ? b->GetFrame(n.frameId) : nullptr;
    // The client is asked only if the renderer has not already cancelled. If the browser or frame
    // has gone, nobody is asked and the request is simply served.
    if (!cancel && b && frame && b->m_client) {
        if (CefRefPtr<CefRequestHandler> handler = b->m_client->GetRequestHandler()) {
            CefRefPtr<RequestImpl> request = new RequestImpl();
            request->SetURL(SchemeRegistry::Get().FromEngineUrl(n.request.url));
            request->SetMethod(n.request.method);
            cancel = handler->OnBeforeBrowse(b.get(), frame, request.get(), false, n.redirect);
        }
    }
    if (!m_browserSession) return;
    if (cancel)
        m_browserSession->FailRequest(n.request.requestId, "Aborted");
    else
        ServeRequest(n.request);
}

// A paused request waits until it is answered, so each path here has to end in continue, fulfil or
// fail. Requests of schemes without a factory go on to the network.
void BrowserProcess::ServeRequest(const devtools::PausedRequest& r) {
    SchemeMatch match;
    if (!SchemeRegistry::Get().Match(r.url, match)) {
        m_browserSession->ContinueRequest(r.requestId);
        return;
    }
    // Both stay null for a request from a frame that is not ours, and the factory is then called
    // with null browser and frame.
    CefRefPtr<BrowserFrame> frame;
    CefRefPtr<BrowserImpl> browser = BrowserOfFrame(r.frameId, &frame);
    CefRefPtr<RequestImpl> request = new RequestImpl();
    request->SetURL(SchemeRegistry::Get().FromEngineUrl(r.url));
    request->SetMethod(r.method);
    CefRequest::HeaderMap headers;
    for (auto& h : r.headers) headers.insert({h.first, h.second});
    request->SetHeaderMap(headers);
    CefRefPtr<CefResourceHandler> handler =
        match.factory->Create(browser.get(), frame.get(), match.scheme, request.get());
    std::string requestId = r.requestId;
    // The job may finish after Stop. Locking the weak pointer then gives null and the result is
    // dropped; otherwise it keeps the process alive for the length of the callback.
    std::weak_ptr<BrowserProcess> weak = m_self;
    ResourceJob::Start(handler, request.get(),
                       [weak, requestId](int status, const ResponseHeaders& h, const std::string& body) {
                           std::shared_ptr<BrowserProcess> p = weak.lock();
                           if (!p || !p->m_browserSession) return;
                           // A status of 0 or less stands for a job without a response, and the
                           // page sees an aborted load.
                           if (status <= 0) {
                               p->m_browserSession->FailRequest(requestId, "Aborted");
                               return;
                           }
                           devtools::Headers list;
                           // Header values pass through ToEngineUrl, so a redirect's Location
                           // reaches the engine in the form it knows.
                           for (auto& e : h)
                               list.emplace_back(e.first, SchemeRegistry::Get().ToEngineUrl(e.second));
                           p->m_browserSession->FulfillRequest(requestId, status, list, body);
                       });
}

// In the script, state is 0 while undecided, 1 when open and 2 when refused, and it leaves 0 once.
// A first query gets id 1 and slot 1 and is held; opening the gate sends "Q1:0:" and its text. The
// answer frees slot 1, so the next query has id 2 but slot 1 again. A persistent query keeps its
// slot through successes and gives it up only on a failure.
std::string BrowserProcess::RouterScript(size_t index) const {
    // A refusal is delivered in a microtask, so query has returned its id before onFailure runs.
    // Cancelling a query that is still held just takes it off the list, as nobody outside the page
    // has heard of it.
    const Router& r = m_routers[index];
    // JsString quotes the names wherever they enter the script, since the router names come from
    // the renderer process. The functions are defined as not writable and not configurable, so
    // later scripts of the page cannot replace them.
    std::string binding = JsString(BindingName(index));
    // Captures the binding and what it needs before any script of the page
    // runs, and defines the two page functions. A call leaves the page only
    // as a text the page cannot shape: "Q<slot>:<0|1>:<request>" or
    // "C<slot>". Until the renderer side has judged the document (the gate,
    // slot 0 of the answer function) calls wait here; a document that no
    // router serves has every call refused without a message leaving it.
    // Answers come back through the symbol-keyed function, evaluated in this
    // context only; they name a slot, not the query's id: a slot freed by its
    // answer is used again, so the usual answer's text repeats. A cancelled
    // slot is never used again, since its answer may still be on its way.
    return "(function() {\n"
           "  var binding = window[" +
           binding +
           "];\n"
           "  if (typeof binding !== 'function') return;\n"
           "  try { delete window[" +
           binding +
           "]; } catch (e) {}\n"
           "  var send = binding.bind(window), text = String, later = queueMicrotask.bind(window);\n"
           "  var pending = Object.create(null), slots = Object.create(null), free = [], held = [];\n"
           "  var next = 1, nextSlot = 1, state = 0, refusal = [0, ''];\n"
           "  function post(slot, payload) {\n"
           "    if (state === 1) send(payload);\n"
           "    else if (state === 0) held[held.length] = [slot, payload];\n"
           "  }\n"
           "  function refuse(slot) { later(function () { answer(slot, false, refusal[1], refusal[0]); }); "
           "}\n"
           "  function query(request) {\n"
           "    if (request === null || typeof request !== 'object') throw new TypeError('Invalid query');\n"
           "    var body = request.request === undefined ? '' : text(request.request);\n"
           "    var persistent = !!request.persistent;\n"
           "    var id = next++, slot = free.length ? free.pop() : nextSlot++;\n"
           "    pending[slot] = {id: id, s: request.onSuccess, f: request.onFailure, p: persistent};\n"
           "    slots[id] = slot;\n"
           "    if (state === 2) refuse(slot);\n"
           "    else post(slot, 'Q' + slot + ':' + (persistent ? '1' : '0') + ':' + body);\n"
           "    return id;\n"
           "  }\n"
           "  function cancel(id) {\n"
           "    var slot = slots[id];\n"
           "    if (slot === undefined) return;\n"
           "    delete slots[id];\n"
           "    delete pending[slot];\n"
           "    if (state === 1) { send('C' + slot); return; }\n"
           "    for (var i = 0; i < held.length; i++) if (held[i][0] === slot) held.splice(i, 1);\n"
           "  }\n"
           "  function answer(slot, ok, value, code) {\n"
           "    if (slot === 0) {\n"
           "      if (state !== 0) return;\n"
           "      state = ok ? 1 : 2;\n"
           "      refusal = [code, value];\n"
           "      var list = held;\n"
           "      held = [];\n"
           "      for (var i = 0; i < list.length; i++) { if (ok) send(list[i][1]); else refuse(list[i][0]); "
           "}\n"
           "      return;\n"
           "    }\n"
           "    var p = pending[slot];\n"
           "    if (!p) return;\n"
           "    if (!ok || !p.p) {\n"
           "      delete pending[slot];\n"
           "      delete slots[p.id];\n"
           "      free.push(slot);\n"
           "    }\n"
           "    if (ok) { if (typeof p.s === 'function') p.s(value); }\n"
           "    else if (typeof p.f === 'function') p.f(code, value);\n"
           "  }\n"
           "  var fixed = {writable: false, configurable: false, enumerable: false};\n"
           "  Object.defineProperty(window, " +
           JsString(r.query) +
           ", Object.assign({value: query}, fixed));\n"
           "  Object.defineProperty(window, " +
           JsString(r.cancel) +
           ", Object.assign({value: cancel}, fixed));\n"
           "  Object.defineProperty(window, Symbol.for('vorn.router.' + " +
           JsString(r.query) +
           "),\n"
           "                        Object.assign({value: answer}, fixed));\n"
           "})();\n";
}

}  // namespace engine

/*
 * Implements the library's entry point: one process-wide client that starts and stops the engine,
 * holds the configuration and stores the callables the host program registers. Text from a page
 * arrives at SendIpcMessage and goes to the registered dispatch; scripts go the other way, through
 * ExecuteJSForAllBrowsers or the page-load callable. InitializeMainProcess comes before any page,
 * and Shutdown acts only after it has succeeded.
 */
#include "brindle/CefClient.h"

#include "ClientConfiguration.h"
#include "Log.h"
#include "Text.h"
#include "brindle/MessageRouterHandler.h"
#include "cef/cef_app.h"
#include "cef/cef_task.h"

namespace brindle {

// The lock covers the two callables and the strings. The configuration is left out because it
// locks itself, and engineRunning is read and written without the lock.
class CefClient::State {
public:
    std::mutex lock;
    IpcMessageDispatch dispatch;
    std::function<std::wstring()> pageLoadScript;
    std::wstring commandLine;
    std::wstring program;
    std::wstring extra;
    ClientConfiguration configuration;
    bool engineRunning = false;
};

CefClient* CefClient::GetInstance() {
    // Never destroyed: engine callbacks and late threads may still reach it
    // during static destruction.
    static CefClient* instance = new CefClient;
    return instance;
}

CefClient::CefClient() : m_state(new State) {}
CefClient::~CefClient() {}

bool CefClient::InitializeMainProcess(long, const std::wstring& subprocessPath, const std::wstring& logFile) {
    // A repeated call succeeds without starting the engine again, and its paths are ignored.
    if (m_state->engineRunning) return true;
    MessageRouterHandler::GetInstance();  // the router exists before the first page
    CefSettings settings;
    settings.browser_subprocess_path = subprocessPath;
    settings.log_file = logFile;
    CefMainArgs args;
    bool ok = CefInitialize(args, settings, nullptr, nullptr);
    // After a failed start this stays false, so a later call tries again and Shutdown does
    // nothing.
    m_state->engineRunning = ok;
    BRINDLE_INFO("InitializeMainProcess subprocess:" + Utf8(subprocessPath) + " log:" + Utf8(logFile) +
                 " result:" + Bool(ok));
    return ok;
}

bool CefClient::loadClientConfiguration(const std::wstring& program, const std::wstring& file,
                                        const std::wstring& extra) {
    {
        // The block ends the lock before the file is read, so other users of the state do not wait
        // for the disk.
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->program = program;
        m_state->extra = extra;
    }
    std::string path = Utf8(file);
    // False still leaves a usable, empty configuration: reads give their defaults and a write can
    // create the file.
    bool ok = m_state->configuration.Load(path);
    BRINDLE_INFO("loadClientConfiguration file:" + path + " loaded:" + Bool(ok));
    return ok;
}

std::string CefClient::getClientConfigurationValue(const std::string& key, const std::string& defaultValue) {
    return m_state->configuration.Get(key, defaultValue);
}

bool CefClient::setClientConfigurationValue(const std::string& key, const std::string& value) {
    bool ok = m_state->configuration.Set(key, value);
    if (!ok) BRINDLE_ERROR("setClientConfigurationValue key:" + key + " failed");
    return ok;
}

void CefClient::SetIpCMessageDispatch(const IpcMessageDispatch& dispatch) {
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->dispatch = dispatch;
}

void CefClient::SendIpcMessage(const std::string& text, bool toDaemon, bool wait) {
    // The callable is copied under the lock, so a SetIpCMessageDispatch on another thread cannot
    // replace it in the middle of the call. With none registered the message is dropped silently.
    IpcMessageDispatch dispatch;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        dispatch = m_state->dispatch;
    }
    // Called without the lock: the callable may come back into the client.
    if (dispatch) dispatch(text, toDaemon, wait);
}

void CefClient::SetCommandLine(const std::wstring& line) {
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->commandLine = line;
}

std::wstring CefClient::GetCommandLine() {
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->commandLine;
}

std::wstring CefClient::getAppPath() { return Wide(MainBundle()); }

void CefClient::ExecuteJSForAllBrowsers(const std::wstring& script) {
    std::string code = Utf8(script);
    // Browsers are used on the engine's UI thread, so the work is posted and may run after this
    // method returns. The task owns its copy of the code, and the captured pointer stays valid
    // because the instance is never destroyed.
    CefPostTask(TID_UI, [this, code] {
        for (auto& browser : m_windowManager.GetAllBrowsers())
            browser->GetMainFrame()->ExecuteJavaScript(code, "", 0);
    });
}

void CefClient::SetPageLoadScript(const std::function<std::wstring()>& script) {
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->pageLoadScript = script;
}

std::wstring CefClient::PageLoadScript() {
    std::function<std::wstring()> script;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        script = m_state->pageLoadScript;
    }
    // Run outside the lock for the same reason as the dispatch. An empty result makes
    // BrowserClient::OnLoadEnd run nothing.
    return script ? script() : std::wstring();
}

void CefClient::Quit() {
    BRINDLE_INFO("Quit");
    // This asks the window manager to close the windows; the engine keeps running until Shutdown.
    m_windowManager.CloseAll();
}

void CefClient::Shutdown() {
    // Makes a second call, or one without a successful start, harmless to the engine.
    if (!m_state->engineRunning) return;
    BRINDLE_INFO("Shutdown");
    CefShutdown();
    m_state->engineRunning = false;
}

int CefClient::InitializeSubProcess(int argc, char**) {
    // The engine starts its subprocesses with a process type; one without it
    // has nothing to serve.
    BRINDLE_INFO("InitializeSubProcess argc:" + std::to_string(argc) + ": no process type, nothing to run");
    return 0;
}

}  // namespace brindle

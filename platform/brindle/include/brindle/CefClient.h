#pragma once

// libBrindle's process-wide client: the embedded browser as the applications
// use it. Browser process: InitializeMainProcess starts the engine with the
// application's renderer executable; windows open through the window
// manager; pages send IPC texts through the query functions and receive
// function calls through MessageRouterHandler. A subprocess runs through
// InitializeSubProcess.
//
// Threads: the calls run on the main thread (the message loop's), except
// SendIpcMessage, ExecuteJSForAllBrowsers, SetCommandLine and the
// configuration calls, which may come from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "brindle/WindowManager.h"

namespace brindle {

// Called for each IPC text a page sends: (text, to the agent, wait for the send).
typedef std::function<void(const std::string&, bool, bool)> IpcMessageDispatch;

class CefClient {
public:
    static CefClient* GetInstance();

    WindowManager* GetWindowManager() { return &m_windowManager; }

    // Starts the engine in this (browser) process. `subprocessPath` is the
    // renderer executable; the engine's own output goes to `logFile`. True
    // when the engine runs; a second call does nothing and gives true.
    bool InitializeMainProcess(long reserved, const std::wstring& subprocessPath,
                               const std::wstring& logFile);

    // Reads the client configuration (an XML file) from `file`. `program`
    // and `extra` are the program path and the optional third argument of the
    // application's command line, kept with it. A missing or unreadable file
    // gives an empty configuration (false); the next write creates it.
    bool loadClientConfiguration(const std::wstring& program, const std::wstring& file,
                                 const std::wstring& extra);
    // Keys are element paths from the document's root: "/configuration/Exhibition"
    // is the text of <Exhibition> inside the root element <configuration>.
    std::string getClientConfigurationValue(const std::string& key, const std::string& defaultValue);
    // Stores `value` under `key` (creating the elements) and writes the file
    // through a temporary file and a rename, so a reader sees the old or the
    // new file whole. False for a malformed key or a failed write.
    bool setClientConfigurationValue(const std::string& key, const std::string& value);

    // The last registration wins; an empty callable drops the texts.
    void SetIpCMessageDispatch(const IpcMessageDispatch& dispatch);
    // Hands `text` to the dispatch callable on the caller's thread.
    void SendIpcMessage(const std::string& text, bool toDaemon, bool wait);

    void SetCommandLine(const std::wstring& line);
    std::wstring GetCommandLine();
    // The application bundle's path (the folder that holds Contents), no
    // trailing slash.
    std::wstring getAppPath();

    // Runs `script` in the main frame of every open browser. Any thread; the
    // script runs on the main thread's next turn.
    void ExecuteJSForAllBrowsers(const std::wstring& script);
    // Gives the script that runs in a browser's main frame each time its page
    // has loaded (what the application's state is then); it is asked on the
    // main thread, and an empty text runs nothing.
    void SetPageLoadScript(const std::function<std::wstring()>& script);
    std::wstring PageLoadScript();

    // Before CefQuitMessageLoop: closes every window.
    void Quit();
    // After the message loop: ends the engine; nothing of it outlives the call.
    void Shutdown();

    // Runs a subprocess that the engine did not claim (CefExecuteProcess
    // gave a negative result); returns when its work is done.
    int InitializeSubProcess(int argc, char** argv);

private:
    CefClient();
    ~CefClient();
    CefClient(const CefClient&) = delete;
    CefClient& operator=(const CefClient&) = delete;

    WindowManager m_windowManager;  // first member: the callers' window manager
    class State;
    std::unique_ptr<State> m_state;
};

}  // namespace brindle

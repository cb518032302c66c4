#pragma once

// The engine's process model. Every process of an application runs the same
// entry: CefExecuteProcess first. In a subprocess that the browser process
// started (a "--type" switch on its command line) it serves that process and
// returns its exit code; in the browser process itself it returns -1 at once,
// and the program goes on with CefInitialize, CefRunMessageLoop and
// CefShutdown.
//
// The browser process runs one engine per application instance: the headless
// shell when no display is set, the full engine with real windows when
// DISPLAY is set. It starts `browser_subprocess_path` with "--type=renderer";
// that process connects back and runs the application's render-process
// handler for every browser. The engine's own processes end with the
// application.

#include "cef/cef_base.h"
#include "cef/cef_browser_process_handler.h"
#include "cef/cef_command_line.h"
#include "cef/cef_render_process_handler.h"
#include "cef/cef_string.h"

class CefMainArgs {
public:
    CefMainArgs() : argc(0), argv(nullptr) {}
    CefMainArgs(int argc_, char** argv_) : argc(argc_), argv(argv_) {}
    int argc;
    char** argv;
};

struct CefSettings {
    // The executable started for the renderer process; empty runs no
    // renderer process (pages then have no renderer-side handlers).
    CefString browser_subprocess_path;
    // The engine's own output goes here; empty sends it to /dev/null.
    CefString log_file;
    // Unused: the engine's sandbox is switched off only when running as root.
    bool no_sandbox = false;
};

class CefApp : public virtual CefBaseRefCounted {
public:
    // Before the process's command line is used; the application may add
    // switches.
    virtual void OnBeforeCommandLineProcessing(const CefString& /*process_type*/,
                                               CefRefPtr<CefCommandLine> /*command_line*/) {}
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// -1 in the browser process; a subprocess's exit code after it has run.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info);

// Browser process, main thread, once: starts the engine and the renderer
// process and returns once both are ready (false, and no engine, when the
// engine cannot start). A renderer process that does not connect in time
// leaves the engine running without renderer-side handlers.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* windows_sandbox_info);

// Closes every browser, ends the engine and the renderer process and waits
// for them (bounded), removes the profile folder. Main thread, after the
// message loop has returned.
void CefShutdown();

// Runs the process's main run loop until CefQuitMessageLoop.
void CefRunMessageLoop();
// From any thread.
void CefQuitMessageLoop();
// Runs what is due on the main run loop and returns.
void CefDoMessageLoopWork();

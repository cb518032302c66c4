#include "browser_process.h"
#include "cef/cef_app.h"
#include "cef/cef_browser.h"
#include "main_loop.h"
#include "renderer_process.h"

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromArgv(args.argc, args.argv);
    if (!line->HasSwitch("type")) return -1;
    std::string type = line->GetSwitchValue("type").ToString();
    if (application) application->OnBeforeCommandLineProcessing(type, line);
    std::string channel = line->GetSwitchValue("renderer-channel").ToString();
    // A subprocess that no browser process of ours started has nothing to serve.
    if (channel.empty()) return 0;
    return engine::RendererProcess::Run(application, channel);
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void*) {
    if (!engine::OnMainThread()) return false;
    if (application) {
        CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
        line->InitFromArgv(args.argc, args.argv);
        application->OnBeforeCommandLineProcessing(CefString(), line);
    }
    return engine::BrowserProcess::Start(args, settings, application);
}

void CefShutdown() { engine::BrowserProcess::Stop(); }

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings&, CefRefPtr<CefListValue>) {
    engine::BrowserProcess* p = engine::BrowserProcess::Get();
    return p && p->CreateBrowser(windowInfo, client, url.ToString());
}

std::vector<int> CefBrowserHost::GetEngineProcessIds() {
    engine::BrowserProcess* p = engine::BrowserProcess::Get();
    return p ? p->EngineProcessIds() : std::vector<int>();
}

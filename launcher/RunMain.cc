#include "launcher/RunMain.h"

#include <string>

#include "AppKit/AppKit.h"
#include "FileUtil.h"
#include "StringConvert.h"
#include "brindle/CefClient.h"
#include "brindle/ClientSchemeHandlerFactory.h"
#include "cef/cef_app.h"
#include "cef/cef_scheme.h"
#include "launcher/BrindleClientServices.h"
#include "launcher/ClientAppDelegate.h"
#include "launcher/ClientApplication.h"
#include "launcher/ClientStartup.h"
#include "launcher/LauncherLayout.h"
#include "launcher/LauncherSettings.h"
#include "launcher/SCReachabilityNotifier.h"
#include "launcher/TesselChannel.h"
#include "launcher/YbManager.h"
#include "objc/scope_autoreleasepool.h"
#include "xlogger/xlogger.h"

namespace client {
namespace {
const char kTag[] = "VornRoute";
}

int RunMain(int argc, char** argv) {
    using ybclient::YbManager;
    brindle::CefClient* cef = brindle::CefClient::GetInstance();

    // 1. The delegate; its creation step runs once the message loop runs.
    ClientAppDelegate* delegate = new ClientAppDelegate();
    delegate->performSelectorOnMainThread("createApplication:", nullptr, false);

    // 2. The autorelease pool for the rest of the run, drained as it returns.
    Scope_AutoReleasePool pool;

    // 3. The shared application, with its window handlers and services.
    NSApplication::sharedApplicationOfClass<ClientApplication>();
    ybclient::InstallBrindleWindowHandlers();

    // 4. Paths.
    const std::string appPath = FileUtil::ProcessPath();
    const std::string library =
        NSFileManager::defaultManager()->URLForDirectory(NSLibraryDirectory, NSUserDomainMask, true);
    const std::string logFolder = library + ybclient::kLogFolder;
    const std::string rotated = logFolder + ybclient::kRotatedLogName;
    const std::string browserLog = library + ybclient::kBrowserLog;
    const std::string configuration = appPath + ybclient::kClientConfiguration;
    const std::string subprocess = NSBundle::mainBundle()->privateFrameworksPath() + ybclient::kSubprocess;

    // 5.-8. The log.
    ybclient::OpenClientLog(logFolder, rotated, ybclient::kRotatedLogLimit, ybclient::kLogPrefix);

    // 9. The client configuration.
    const std::wstring program = yb::StringConvert::FromUTF8Str(argc > 0 ? argv[0] : "");
    const std::wstring extra = argc > 2 ? yb::StringConvert::FromUTF8Str(argv[2]) : std::wstring();
    cef->loadClientConfiguration(program, yb::StringConvert::FromUTF8Str(configuration), extra);

    // 10. The browser.
    cef->InitializeMainProcess(0, yb::StringConvert::FromUTF8Str(subprocess),
                               yb::StringConvert::FromUTF8Str(browserLog));

    // 11. The manager: configuration key, channel, network monitor.
    YbManager::_instance.SetServices(ybclient::Brindle(), ybclient::TesselChannels(),
                                     ybclient::SCReachabilityNotifiers());
    YbManager::_instance.SetProbeHost(
        cef->getClientConfigurationValue(ybclient::kProbeHostKey, ybclient::kProbeHostDefault));
    YbManager::_instance.Initialize();

    // 12. The command line.
    for (int i = 0; i < argc; ++i) xinfo2(kTag, "CommandLine:%0", argv[i]);

    // 13. Local content.
    CefRegisterSchemeHandlerFactory("client", "javascript", new brindle::ClientSchemeHandlerFactory());

    // 14. The main loop, until a quit request.
    CefRunMessageLoop();

    xinfo2(kTag, "cef message loop is quit, now unInitialize YbManager");
    YbManager::_instance.UnInitialize();
    cef->Shutdown();
    delete delegate;
    return 0;
}

}  // namespace client

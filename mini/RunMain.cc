#include "mini/RunMain.h"

#include "AppKit/AppKit.h"
#include "AppKit/NSLocale.h"
#include "FileUtil.h"
#include "StringConvert.h"
#include "brindle/CefClient.h"
#include "brindle/ClientSchemeHandlerFactory.h"
#include "cef/cef_app.h"
#include "cef/cef_scheme.h"
#include "launcher/BrindleClientServices.h"
#include "launcher/ClientApplication.h"
#include "launcher/ClientStartup.h"
#include "log/src/appender.h"
#include "mini/ClientAppDelegate.h"
#include "mini/MiniLayout.h"
#include "mini/YbManager.h"
#include "objc/scope_autoreleasepool.h"
#include "xlogger/xlogger.h"

namespace client {
namespace {
const char kTag[] = "VornMini";
}

void LogCommandLine(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) xinfo2(kTag, "CommandLine i:%0", argv[i]);
}

std::wstring ConfigurationExtra(int argc, char** argv) {
    return argc > 2 ? yb::StringConvert::FromUTF8Str(argv[2]) : std::wstring();
}

int RunMain(int argc, char** argv) {
    using ybclient::YbManager;
    brindle::CefClient* cef = brindle::CefClient::GetInstance();

    // 1. The delegate, whose creation step runs once the message loop runs;
    // the autorelease pool; the shared application with its services and
    // window handlers.
    ClientAppDelegate* delegate = new ClientAppDelegate();
    delegate->performSelectorOnMainThread("createApplication:", nullptr, false);
    Scope_AutoReleasePool pool;  // for the rest of the run, drained as it returns
    NSApplication::sharedApplicationOfClass<ClientApplication>();
    // Never freed: whatever still runs as the process ends may use it.
    ybclient::SetBrindle(new ybclient::BrindleClientServices());
    ybclient::InstallBrindleWindowHandlers();

    // 2. Paths, the log folder and the rotated file.
    const std::string appPath = FileUtil::ProcessPath();
    const std::string library =
        NSFileManager::defaultManager()->URLForDirectory(NSLibraryDirectory, NSUserDomainMask, true);
    const std::string logFolder = library + ybclient::kLogFolder;
    const std::string rotated = logFolder + ybclient::kRotatedLogName;
    const std::string browserLog = library + ybclient::kBrowserLog;
    const std::string configuration = appPath + ybclient::kClientConfiguration;
    const std::string subprocess = NSBundle::mainBundle()->privateFrameworksPath() + ybclient::kSubprocess;

    // 3. The log.
    ybclient::OpenClientLog(logFolder, rotated, ybclient::kRotatedLogLimit, ybclient::kLogPrefix);

    // 4. The browser, before the configuration.
    cef->InitializeMainProcess(0, yb::StringConvert::FromUTF8Str(subprocess),
                               yb::StringConvert::FromUTF8Str(browserLog));

    // 5.-8. The command line and the configuration.
    xinfo2(kTag, "input argument count:%0", argc);
    YbManager::_instance.Initialize();
    LogCommandLine(argc, argv);
    cef->loadClientConfiguration(yb::StringConvert::FromUTF8Str(argc > 0 ? argv[0] : ""),
                                 yb::StringConvert::FromUTF8Str(configuration),
                                 ConfigurationExtra(argc, argv));

    // 9. Local content.
    CefRegisterSchemeHandlerFactory("client", "javascript", new brindle::ClientSchemeHandlerFactory());

    // 10. The region.
    xinfo2(kTag, "link :%0", NSLocale::currentLocale()->countryCode());

    // 11. The main loop, until a quit request; the window opens inside it.
    CefRunMessageLoop();

    xinfo2(kTag, "cef message loop is quit, now unInitialize YbManager");
    YbManager::_instance.UnInitialize();
    cef->Shutdown();
    appender_close();
    // Nothing that comes later (a late signal) reaches a released delegate.
    NSApplication::sharedApplication()->setDelegate(nullptr);
    delete delegate;
    return 0;
}

}  // namespace client

// VornRoute Helper: the launcher's renderer and other subprocesses.

#include "CefAppOther.h"
#include "CefAppRenderer.h"
#include "HelperUtil.h"
#include "cef/cef_app.h"
#include "cef/cef_command_line.h"

namespace {

// Chooses the application object by the --type switch. Anything but "renderer", a missing switch
// included, gets CefAppOther.
int SubprocessMain(int argc, char* argv[]) {
    CefMainArgs main_args(argc, argv);
    CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
    command_line->InitFromArgv(argc, argv);
    const std::string type = CefStringToUtf8(command_line->GetSwitchValue("type"));
    CefRefPtr<CefApp> app;
    if (type == "renderer") {
        PrintLine("ClientApp::RendererProcess");
        app = new CefAppRenderer();
    } else {
        PrintLine("ClientApp::OtherProcess");
        app = new CefAppOther();
    }
    // For a subprocess this call blocks until the process is to end; its result becomes the exit
    // code through main.
    return CefExecuteProcess(main_args, app, nullptr);
}

}  // namespace

int main(int argc, char* argv[]) { return SubprocessMain(argc, argv); }

// Starts the engine through libBrindle, prints "engine-pids:" and the
// engine's process ids on one line and runs until it is killed.
//
//   brindle_engine_host HELPER LOG [RESOURCES NAME WIDTHxHEIGHT PAGE]...
//
// Each trailing group opens a window named NAME of that size on PAGE, a page
// of the RESOURCES folder (with a display set, real windows).

#include <cstdio>
#include <string>

#include "brindle/CefClient.h"
#include "brindle/ClientSchemeHandlerFactory.h"
#include "cef/cef_app.h"
#include "cef/cef_browser.h"
#include "cef/cef_scheme.h"

namespace {
std::wstring W(const std::string& s) { return CefString(s).ToWString(); }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (argc >= 7)
        CefRegisterSchemeHandlerFactory("client", "javascript",
                                        new brindle::ClientSchemeHandlerFactory(argv[3]));
    brindle::CefClient* client = brindle::CefClient::GetInstance();
    client->SetIpCMessageDispatch([](const std::string& text, bool toDaemon, bool wait) {
        std::printf("page: %s toDaemon:%d wait:%d\n", text.c_str(), toDaemon, wait);
        std::fflush(stdout);
    });
    if (!client->InitializeMainProcess(0, W(argv[1]), W(argv[2]))) return 1;
    std::printf("engine-pids:");
    for (int pid : CefBrowserHost::GetEngineProcessIds()) std::printf(" %d", pid);
    std::printf("\n");
    std::fflush(stdout);
    for (int i = 4; i + 2 < argc; i += 3) {
        brindle::WindowFeature feature;
        std::sscanf(argv[i + 1], "%dx%d", &feature.width, &feature.height);
        feature.title = W(argv[i]);
        client->GetWindowManager()->Open(nullptr, W(argv[i + 2]), W(argv[i]), feature, 0, false, L"");
    }
    CefRunMessageLoop();
    return 0;
}

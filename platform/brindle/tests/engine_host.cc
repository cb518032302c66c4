// Starts the engine through libBrindle, prints "engine-pids:" and the
// engine's process ids on one line and runs until it is killed. Arguments: the helper, the log file.

#include <cstdio>
#include <string>

#include "brindle/CefClient.h"
#include "cef/cef_app.h"
#include "cef/cef_browser.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string helper = argv[1], log = argv[2];
    if (!brindle::CefClient::GetInstance()->InitializeMainProcess(
            0, std::wstring(helper.begin(), helper.end()), std::wstring(log.begin(), log.end())))
        return 1;
    std::printf("engine-pids:");
    for (int pid : CefBrowserHost::GetEngineProcessIds()) std::printf(" %d", pid);
    std::printf("\n");
    std::fflush(stdout);
    CefRunMessageLoop();
    return 0;
}

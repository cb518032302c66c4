// VornMini Helper: every browser subprocess of VornMini. It logs its
// arguments, hands the process to the engine with libBrindle's render-process
// application object, and to libBrindle's client when the engine does not
// take it.

#include "SystemLog.h"
#include "brindle/AppRenderer.h"
#include "brindle/CefClient.h"
#include "cef/cef_app.h"

int main(int argc, char* argv[]) {
    CefMainArgs main_args(argc, argv);
    SystemLog("VornMini Helper Enter");
    for (int i = 0; i < argc; ++i) SystemLog("%s", argv[i]);

    CefRefPtr<brindle::AppRenderer> app = new brindle::AppRenderer();
    int result = CefExecuteProcess(main_args, app.get(), nullptr);
    app = nullptr;

    if (result < 0) {
        brindle::CefClient::GetInstance()->InitializeSubProcess(argc, argv);
        SystemLog("VornMini Helper Leave");
        result = 0;
    }
    return result;
}

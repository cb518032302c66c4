// VornRoute, the launcher: the suite's pages in the embedded browser, its item
// in the menu bar, and the channel to the agent.

#include "brindle/CefClient.h"
#include "launcher/BrindleAdapter.h"
#include "launcher/RunMain.h"
#include "launcher/YbManager.h"

int main(int argc, char** argv) {
    ybclient::SetBrindle(ybclient::BrindleAdapter());
    brindle::CefClient::GetInstance()->SetIpCMessageDispatch(
        std::function<void(const std::string&, bool, bool)>(ybclient::SendIPCMessage));
    client::RunMain(argc, argv);
    return 0;
}

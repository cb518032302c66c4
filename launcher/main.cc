// VornRoute, the launcher: the suite's pages in the embedded browser, its item
// in the menu bar, and the channel to the agent.

#include "launcher/BrindleClientServices.h"
#include "launcher/RunMain.h"
#include "launcher/YbManager.h"

int main(int argc, char** argv) {
    // Never freed: whatever still runs as the process ends may use it.
    ybclient::BrindleServices* brindle = new ybclient::BrindleClientServices(ybclient::SendIPCMessage);
    ybclient::SetBrindle(brindle);
    brindle->RegisterDispatch();
    client::RunMain(argc, argv);
    return 0;
}

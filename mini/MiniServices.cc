#include "mini/MiniServices.h"

#include "AppKit/AppKit.h"
#include "brindle/CefClient.h"
#include "brindle/WindowManager.h"
#include "cef/cef_app.h"
#include "launcher/BrindleClientServices.h"

namespace ybclient {
namespace {

class Services : public BrindleClientServices {
public:
    // VornMini's window comes from its own YbManager.
    void OpenWindow(const DefaultWindow&) override {}
    // VornMini registers no dispatch callable.
    void RegisterDispatch() override {}
};

}  // namespace

BrindleServices* MiniServices() {
    static Services* services = new Services;
    return services;
}

void InstallWindowHandlers() { InstallBrindleWindowHandlers(); }

}  // namespace ybclient

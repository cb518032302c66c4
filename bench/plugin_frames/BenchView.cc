// The bundle of the frame benchmark: the framework's channel view as the
// media views use it, on the channel "Bench", drawing each frame it gets.

#include "plugins/framework/PluginModule.h"
#include "plugins/framework/PluginViewManager.h"
#include "plugins/framework/VornPluginView.h"

namespace {

class BenchView : public VornPluginView {
public:
    BenchView() { setChannelName("Bench"); }
};

struct Registration {
    Registration() {
        ppapi_export_dummy();
        PluginViewManager::sharedInstance()->registerPluginView<BenchView>("application/x-ppapi-vornbench");
    }
} g_registration;

}  // namespace

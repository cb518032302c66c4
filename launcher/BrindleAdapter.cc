#include "launcher/BrindleAdapter.h"

#include "brindle/CefClient.h"
#include "brindle/WindowFeature.h"
#include "brindle/WindowManager.h"
#include "cef/cef_app.h"
#include "launcher/BrindleClientServices.h"
#include "launcher/YbManager.h"

namespace ybclient {
namespace {

brindle::CefClient* client() { return brindle::CefClient::GetInstance(); }

class Adapter : public BrindleClientServices {
public:
    void OpenWindow(const DefaultWindow& window) override {
        brindle::WindowFeature feature;
        feature.title = window.title;
        feature.width = window.width;
        feature.height = window.height;
        feature.optionH = false;
        feature.optionJ = true;
        feature.optionK = false;
        feature.optionL = window.optionL;
        feature.optionM = 2;
        feature.isLayered = true;
        feature.rects.push_back(CefRect(0, 0, -50, 37));
        client()->GetWindowManager()->Open(nullptr, window.url, window.name, feature, 0, false,
                                           std::wstring());
    }
    void RegisterDispatch() override {
        client()->SetIpCMessageDispatch(std::function<void(const std::string&, bool, bool)>(SendIPCMessage));
    }
};

}  // namespace

BrindleServices* BrindleAdapter() {
    static Adapter* adapter = new Adapter;
    return adapter;
}

}  // namespace ybclient

#include "mini/YbManager.h"

#include <json/json.h>

#include <memory>

#include "StringConvert.h"
#include "brindle/CefClient.h"
#include "mini/MiniLayout.h"
#include "xlogger/xlogger.h"

// The design gives VornMini's manager and the launcher's one name,
// ybclient::YbManager, so no program may hold both. Every program that links
// this library takes this file in by the first symbol (CMakeLists.txt), and
// the launcher's manager defines the second too: a program that links both
// libraries fails to link.
extern "C" const char vorn_YbManager_VornMini = 0;
extern "C" const char vorn_one_YbManager_per_program = 0;

namespace ybclient {
namespace {
const char kTag[] = "VornMini";
}

YbManager YbManager::_instance;

YbManager::YbManager()
    : m_open([](brindle::BrowserView* parent, const std::wstring& url, const std::wstring& name,
                const brindle::WindowFeature& feature, brindle::AfterBehaviorOpenWindow behavior, bool modal,
                const std::wstring& owner) {
          brindle::CefClient::GetInstance()->GetWindowManager()->Open(parent, url, name, feature, behavior,
                                                                      modal, owner);
      }) {}

void YbManager::LoadDefaultHtml() {
    brindle::WindowFeature feature;
    feature.title = kWindowTitle;
    feature.width = kWindowWidth;
    feature.height = kWindowHeight;
    feature.optionH = false;
    feature.optionJ = true;
    feature.optionK = true;
    feature.optionM = 2;
    feature.showCloseButton = true;
    feature.rects.push_back(CefRect(0, 0, -50, 37));
    std::wstring name = kWindowName;
    std::wstring url = kWindowUrl;

    // A setting that is false or not above 0 leaves the default.
    if (showCloseButton) feature.showCloseButton = true;
    if (showMinimalButton) feature.showMinimalButton = true;
    if (showFullScreenButton) feature.showFullScreenButton = true;
    if (isLayered) feature.isLayered = true;
    if (width > 0) feature.width = width;
    if (height > 0) feature.height = height;
    if (!path.empty()) url = path;
    if (!wndName.empty()) {
        feature.title = wndName;
        name = wndName;
    }

    xinfo2(kTag, "load html info - path:%0,name:%1,width %2,height:%3,layered:%4,isOsr:%5,showCloseButton:%6",
           yb::StringConvert::ToUTF8Str(url), yb::StringConvert::ToUTF8Str(name), feature.width,
           feature.height, feature.isLayered, feature.isOsr, feature.showCloseButton);
    if (m_open) m_open(nullptr, url, name, feature, 0, false, kWindowOwner);
}

void YbManager::SetCmdInfo(std::wstring json) {
    const std::string text = yb::StringConvert::ToUTF8Str(json);
    xinfo2(kTag, "YbManager::SetCmdInfo CommandLine:%0", text);

    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return;
    if (!root.isObject()) return;

    if (root.isMember("path") && root["path"].isString())
        path = yb::StringConvert::FromUTF8Str(root["path"].asString());
    if (root.isMember("wndName") && root["wndName"].isString())
        wndName = yb::StringConvert::FromUTF8Str(root["wndName"].asString());
    if (root.isMember("width") && root["width"].isInt()) width = root["width"].asInt();
    if (root.isMember("height") && root["height"].isInt()) height = root["height"].asInt();
    const std::pair<const char*, bool*> flags[] = {{"showCloseButton", &showCloseButton},
                                                   {"showMinimalButton", &showMinimalButton},
                                                   {"showFullScreenButton", &showFullScreenButton},
                                                   {"isLayered", &isLayered}};
    for (const auto& flag : flags)
        if (root.isMember(flag.first) && root[flag.first].isBool()) *flag.second = root[flag.first].asBool();
}

}  // namespace ybclient

/*
 * Registers a view factory for one MIME type during static initialization and sets up a view that
 * takes I420 frames on its channel. Once the window has loaded, the view parses a page attribute
 * into a number and passes it on as the stretch mode; without the attribute the mode is left as it
 * was.
 */
#include "plugins/media/video/VideoPluginView.h"

#include <cctype>
#include <limits>
#include <new>

#include "plugins/framework/PluginLogging.h"
#include "plugins/framework/PluginViewRegistration.h"

namespace {

const std::string g_mimeType = "application/x-ppapi-kvexvornvideo";
const std::string g_channelName = "Video";

// Initialized in order of declaration, so it must stay below g_mimeType, which it reads.
const PluginViewRegistration g_registration(g_mimeType, createVideoPluginView);

}  // namespace

PluginView* createVideoPluginView() { return new (std::nothrow) VideoPluginView(); }

int32_t ScaleModeFromText(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number, whose range holds the int32 minimum.
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 - (text[i] - '0');
        // Checked after each digit, so value * 10 stays far inside int64. A negative number is
        // pinned here, and further digits pin it again.
        if (value < kMin) {
            value = kMin;
            if (!negative) return std::numeric_limits<int32_t>::max();
        }
    }
    if (negative) return static_cast<int32_t>(value);
    // "2147483648" is held as -2147483648, which passes the loop's check but has no positive
    // int32, so it becomes 2147483647.
    return value < -static_cast<int64_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(-value);
}

VideoPluginView::VideoPluginView() {
    setChannelName(g_channelName);
    setFrameFormat(FrameFormatI420);
}

void VideoPluginView::onWindowLoad() {
    VornPluginView::onWindowLoad();
    const auto& args = getArgMap();
    const auto it = args.find("scalemode");
    if (it == args.end()) return;
    // The page's text is an argument of the record, never its format.
    PV_LOG(2, "onWindowLoad scale mode %s", it->second.c_str());
    // The drawer fills for any value outside the four modes.
    setStretchMode(static_cast<StretchMode>(ScaleModeFromText(it->second)));
}

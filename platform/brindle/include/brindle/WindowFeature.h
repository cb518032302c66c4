#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "cef/cef_rect.h"

namespace brindle {

// How a window is to look, passed to WindowManager::Open. The members the
// windows use: title (until the page sets its own), width and height (the
// content size; 0 takes the engine's default), showCloseButton,
// showMinimalButton, showFullScreenButton and isLayered (kept with the
// window). The option members are carried as given.
struct WindowFeature {
    bool optionA = false;
    std::wstring title;
    int32_t optionB = 0;
    int32_t optionC = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool optionD = false;
    bool optionE = true;
    bool optionF = false;
    bool optionG = false;
    bool optionH = false;
    int64_t optionI = 0;
    bool optionJ = false;
    bool optionK = false;
    bool optionL = true;
    int32_t optionM = 0;
    bool optionN = false;
    uint32_t optionO = 0;
    uint32_t optionP = 0;
    uint32_t optionQ = 0;
    uint32_t optionR = 0;
    bool isLayered = false;
    bool isOsr = true;
    std::list<CefRect> rects;
    bool optionS = true;
    bool showCloseButton = false;
    bool showMinimalButton = false;
    bool showFullScreenButton = false;
    std::string optionT;
};

}  // namespace brindle

#pragma once

// The shared desktop: frames from the peer on the "Desktop" channel, drawn
// straight from the texture in the format each frame's header gives.

#include "plugins/framework/VornPluginView.h"

class DesktopPluginView : public VornPluginView {
public:
    DesktopPluginView();
};

PluginView* createDesktopPluginView();

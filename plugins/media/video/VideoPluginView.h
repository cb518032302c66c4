#pragma once

// The video: frames from the peer on the "Video" channel, fitted into the
// view by the element's "scalemode" attribute (0 fill, 1 keep the aspect with
// bars, 2 keep the aspect cropped, 3 actual size; anything else fills).

#include <cstdint>
#include <string>

#include "plugins/framework/VornPluginView.h"

class VideoPluginView : public VornPluginView {
public:
    VideoPluginView();

    // Opens the channel, then reads "scalemode".
    void onWindowLoad() override;
};

PluginView* createVideoPluginView();

// The decimal integer at the start of text, read as atoi reads it: leading
// blanks, an optional sign, then digits up to the first non-digit; no digits
// give 0. A number beyond the int32 range gives that end of the range.
int32_t ScaleModeFromText(const std::string& text);

#pragma once

#include <cstdint>

// How a frame is fitted into its view; any other value is drawn as Fill.
enum StretchMode : int32_t {
    Fill = 0,           // stretched over the whole view
    KeepRadioFill = 1,  // aspect kept, bars
    KeepRadioCut = 2,   // aspect kept, cropped
    KeepActual = 3,     // one frame pixel per view pixel, centred, clipped
};

// The texture formats, with the values of FrameFormat.
enum TextureFormat : int32_t {
    TextureFormatRGBA = 0,  // GL_RGBA
    TextureFormatBGRA = 1,  // GL_BGRA_EXT
    TextureFormatI420 = 2,  // three GL_LUMINANCE planes
};

#pragma once

// The pixel layouts this layer reads and writes, and their conversions to and
// from Cairo's ARGB32 (premultiplied B, G, R, A in memory on little-endian).

#include <cstddef>
#include <cstdint>

#include "quartz/CoreGraphics.h"

enum class PixelLayout {
    Unsupported,
    BGRAPremul,    // PremultipliedFirst | 32Little: Cairo ARGB32 itself
    BGRX,          // NoneSkipFirst | 32Little: Cairo RGB24 itself
    BGRAStraight,  // First | 32Little
    RGBAPremul,    // PremultipliedLast, default or 32Big order
    RGBX,          // NoneSkipLast, default or 32Big order
    RGBAStraight,  // Last, default or 32Big order
    ARGBPremul,    // PremultipliedFirst, default or 32Big order
    XRGB,          // NoneSkipFirst, default or 32Big order
    RGB24,         // None, 24 bits per pixel
};

PixelLayout pixelLayoutOf(size_t bitsPerComponent, size_t bitsPerPixel, CGBitmapInfo info);
size_t bytesPerPixel(PixelLayout layout);

// Converts `width` pixels of one row between a layout and Cairo ARGB32.
void rowToCairo(PixelLayout layout, const uint8_t* src, uint8_t* dst, size_t width);
void rowFromCairo(PixelLayout layout, const uint8_t* src, uint8_t* dst, size_t width);

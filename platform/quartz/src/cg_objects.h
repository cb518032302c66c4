#pragma once

#include <cairo.h>

#include <mutex>
#include <vector>

#include "pixel_layout.h"
#include "quartz/CoreGraphics.h"
#include "quartz_object.h"

struct CGColorSpace : QuartzObject<kQuartzColorSpace> {};

struct CGDataProvider : QuartzObject<kQuartzDataProvider> {
    ~CGDataProvider() override;
    CFDataRef data = nullptr;        // owned copy, or
    const void* external = nullptr;  // caller memory released through the callback
    size_t externalSize = 0;
    void* info = nullptr;
    CGDataProviderReleaseDataCallback releaseData = nullptr;

    const uint8_t* bytes() const;
    size_t size() const;
};

struct CGImage : QuartzObject<kQuartzImage> {
    ~CGImage() override;
    size_t width = 0, height = 0, bitsPerComponent = 8, bitsPerPixel = 32, bytesPerRow = 0;
    CGBitmapInfo bitmapInfo = 0;
    PixelLayout layout = PixelLayout::Unsupported;
    CGColorSpaceRef space = nullptr;
    CGDataProviderRef provider = nullptr;
    bool interpolate = true;

    // A Cairo ARGB32 copy made on first use; images are immutable, so one
    // copy serves every thread that draws the image.
    std::once_flag surfaceOnce;
    cairo_surface_t* surface = nullptr;
};

// Makes an image that takes over `bytes` (bytesPerRow x height of `layout`).
CGImageRef quartzMakeImage(std::vector<uint8_t> bytes, size_t width, size_t height, size_t bytesPerRow,
                           CGBitmapInfo info, size_t bitsPerPixel);
// The image as a Cairo surface (owned by the image); null when it cannot be read.
cairo_surface_t* quartzImageSurface(CGImageRef image);

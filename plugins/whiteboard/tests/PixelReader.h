#pragma once

// Reads the pixels of an R G B A image made by a page.

#include <cstdint>
#include <vector>

#include "quartz/CoreGraphics.h"

struct Pixels {
    size_t width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
    explicit Pixels(CGImageRef image) {
        if (image == nullptr) return;
        width = CGImageGetWidth(image), height = CGImageGetHeight(image),
        stride = CGImageGetBytesPerRow(image);
        CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
        bytes.assign(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
        CFRelease(data);
    }
    // R G B A in one word, red in the top byte.
    uint32_t at(size_t x, size_t y) const {
        const uint8_t* p = bytes.data() + y * stride + x * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    uint8_t channel(size_t x, size_t y, int c) const { return bytes[y * stride + x * 4 + c]; }
};

// The pixels of an image the caller owns, which is released.
inline Pixels TakePixels(CGImageRef image) {
    Pixels pixels(image);
    if (image != nullptr) CGImageRelease(image);
    return pixels;
}

// An R G B A (premultiplied, last) image of the given rows, top row first.
inline CGImageRef MakeRgbaImage(size_t width, size_t height, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(w >> s));
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(width, height, 8, 32, width * 4, space,
                                     kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big, provider,
                                     nullptr, true, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    CFRelease(data);
    return image;
}

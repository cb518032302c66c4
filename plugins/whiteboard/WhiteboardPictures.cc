#include "plugins/whiteboard/WhiteboardPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "plugins/whiteboard/WhiteboardLog.h"
#include "quartz/ImageIO.h"

namespace {

constexpr double kWorkPerPixel = 16;   // decoded pixels allowed per pixel given
constexpr double kMinWork = 4 << 20;   // pixels any picture may take to decode
constexpr double kJpegReduction = 64;  // 8 x 8: what the JPEG decoder skips at most

// A view side as whole pixels, at least one.
double side(double v) { return std::isfinite(v) && v >= 1 ? std::floor(v) : 1; }

int64_t numberOf(CFDictionaryRef properties, CFStringRef key) {
    const void* value = CFDictionaryGetValue(properties, key);
    int64_t n = 0;
    if (value == nullptr || !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n))
        return 0;
    return n;
}

const char* nameOf(PictureUse use) {
    switch (use) {
        case PictureUse::Background:
            return "background";
        case PictureUse::Laser:
            return "laser";
        case PictureUse::Cursor:
            return "cursor";
    }
    return "";
}

CGImageRef thumbnail(CGImageSourceRef source, int64_t maxPixelSize) {
    CFNumberRef size = CFNumberCreate(nullptr, kCFNumberSInt64Type, &maxPixelSize);
    const void* keys[] = {kCGImageSourceCreateThumbnailFromImageAlways, kCGImageSourceThumbnailMaxPixelSize};
    const void* values[] = {kCFBooleanTrue, size};
    CFDictionaryRef options = CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks);
    CGImageRef image = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
    CFRelease(options);
    CFRelease(size);
    return image;
}

// The larger side to decode at; 0 when the picture is refused.
int64_t decodeSide(CGImageSourceRef source, double w, double h, PictureUse use, double viewW, double viewH) {
    if (use != PictureUse::Background)
        return w <= viewW && h <= viewH ? static_cast<int64_t>(std::max(w, h)) : 0;
    const double scale = std::min(1.0, std::max(viewW / w, viewH / h));
    const double given = std::max(1.0, w * scale) * std::max(1.0, h * scale);
    double work = w * h;
    CFStringRef type = CGImageSourceGetType(source);
    const char* typeText = type != nullptr ? CFStringGetCStringPtr(type, kCFStringEncodingUTF8) : nullptr;
    if (typeText != nullptr && std::strcmp(typeText, "public.jpeg") == 0)
        work = std::max(work / kJpegReduction, given);
    if (work > std::max(kWorkPerPixel * given, kMinWork)) return 0;
    return static_cast<int64_t>(std::ceil(std::max(w, h) * scale));
}

}  // namespace

CGImageRef CreatePictureForView(const std::string& path, PictureUse use, CGSize viewSize) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), false);
    if (url == nullptr) return nullptr;
    CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
    CFRelease(url);
    if (source == nullptr) return nullptr;
    CGImageRef image = nullptr;
    if (CFDictionaryRef properties = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr)) {
        const int64_t w = numberOf(properties, kCGImagePropertyPixelWidth);
        const int64_t h = numberOf(properties, kCGImagePropertyPixelHeight);
        CFRelease(properties);
        const double viewW = side(viewSize.width), viewH = side(viewSize.height);
        const int64_t decoded = w > 0 && h > 0 ? decodeSide(source, static_cast<double>(w),
                                                            static_cast<double>(h), use, viewW, viewH)
                                               : 0;
        if (decoded > 0) {
            image = thumbnail(source, decoded);
        } else {
            WB_LOG("Picture refused for the %s: %lld x %lld pixels for a view of %d x %d", nameOf(use),
                   static_cast<long long>(w), static_cast<long long>(h), static_cast<int>(viewW),
                   static_cast<int>(viewH));
        }
    }
    CFRelease(source);
    return image;
}

/*
 * Implements rectangle arithmetic, reference-counted colour spaces and data providers, and images
 * drawn through Cairo. An image holds a reference to its provider and reads pixels through it, so
 * the provider's memory stays valid as long as the image does. Creation checks size, row length
 * and layout once, and the later code indexes rows without checking again. The Cairo surface for
 * drawing is made on first request and then kept with the image. Cropping copies the chosen pixels
 * into a new image built by the same creation path.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cg_objects.h"

// --- Geometry ---

const CGRect CGRectZero = {{0, 0}, {0, 0}};

namespace {
// Turns a negative size into a positive one over the same area: x 10 with width -4 becomes x 6
// with width 4, so the right edge stays at 10.
CGRect standardize(CGRect r) {
    if (r.size.width < 0) r.origin.x += r.size.width, r.size.width = -r.size.width;
    if (r.size.height < 0) r.origin.y += r.size.height, r.size.height = -r.size.height;
    return r;
}
}  // namespace

CGFloat CGRectGetMinX(CGRect r) { return standardize(r).origin.x; }
CGFloat CGRectGetMinY(CGRect r) { return standardize(r).origin.y; }
// The sum is taken after standardizing, so x 10 with width -4 gives 6 + 4 = 10 and not 6.
CGFloat CGRectGetMaxX(CGRect r) {
    r = standardize(r);
    return r.origin.x + r.size.width;
}
CGFloat CGRectGetMaxY(CGRect r) {
    r = standardize(r);
    return r.origin.y + r.size.height;
}
// The absolute value is enough here, because standardizing changes the sign of a width but not its
// magnitude.
CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }
// A negative size is not empty, since it still covers an area; a NaN size counts as empty.
bool CGRectIsEmpty(CGRect r) {
    return r.size.width == 0 || r.size.height == 0 || std::isnan(r.size.width) || std::isnan(r.size.height);
}
// The minimum edges belong to the rectangle and the maximum edges do not: with x 0 and width 10, 0
// is inside and 10 is outside. Rectangles that share an edge therefore never both claim a point on
// it, and a zero size contains nothing.
bool CGRectContainsPoint(CGRect r, CGPoint p) {
    r = standardize(r);
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}
// Two spellings of one area are equal, such as x 10 width -4 and x 6 width 4. The comparison is
// exact, without tolerance, and a NaN makes it false.
bool CGRectEqualToRect(CGRect a, CGRect b) {
    a = standardize(a), b = standardize(b);
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// --- Colour spaces ---

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return new CGColorSpace(); }
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
    quartzRetain(space);
    return space;
}
void CGColorSpaceRelease(CGColorSpaceRef space) { quartzRelease(space); }

// --- Data providers ---

CGDataProvider::~CGDataProvider() {
    // A provider holds either a CFData reference or caller memory with a callback, so at most one
    // of these two steps runs for providers made by the functions below.
    if (data != nullptr) CFRelease(data);
    if (releaseData != nullptr) releaseData(info, external, externalSize);
}

const uint8_t* CGDataProvider::bytes() const {
    return data != nullptr ? CFDataGetBytePtr(data) : static_cast<const uint8_t*>(external);
}

size_t CGDataProvider::size() const {
    return data != nullptr ? static_cast<size_t>(CFDataGetLength(data)) : externalSize;
}

CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) return nullptr;
    auto* p = new CGDataProvider();
    // Takes a reference instead of copying the bytes; the destructor gives it back.
    p->data = static_cast<CFDataRef>(CFRetain(data));
    return p;
}

// Keeps the caller's pointer without copying, so the memory must stay valid until the callback
// runs in the destructor. When null is returned the callback is not called, and the caller still
// owns the memory. Null data is accepted only with size 0.
CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData) {
    if (data == nullptr && size > 0) return nullptr;
    auto* p = new CGDataProvider();
    p->external = data;
    p->externalSize = size;
    p->info = info;
    p->releaseData = releaseData;
    return p;
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
    quartzRetain(provider);
    return provider;
}
void CGDataProviderRelease(CGDataProviderRef provider) { quartzRelease(provider); }

// The caller owns the returned reference in both cases. External memory has to be copied, because
// its callback may free it once the provider goes away.
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider) {
    auto* p = quartzCast<CGDataProvider>(provider, kQuartzDataProvider);
    if (p == nullptr) return nullptr;
    // Immutable data is its own copy.
    if (p->data != nullptr) return static_cast<CFDataRef>(CFRetain(p->data));
    return CFDataCreate(nullptr, p->bytes(), static_cast<CFIndex>(p->size()));
}

// --- Images ---

CGImage::~CGImage() {
    // The surface goes first because it may point straight into the provider's bytes.
    if (surface != nullptr) cairo_surface_destroy(surface);
    quartzRelease(provider);
    quartzRelease(space);
}

// Returns null unless the layout is supported and the provider holds enough bytes. The decode
// array and the rendering intent are ignored.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat*, bool shouldInterpolate,
                         CGColorRenderingIntent) {
    auto* p = quartzCast<CGDataProvider>(provider, kQuartzDataProvider);
    PixelLayout layout = pixelLayoutOf(bitsPerComponent, bitsPerPixel, bitmapInfo);
    if (p == nullptr || layout == PixelLayout::Unsupported || width == 0 || height == 0) return nullptr;
    // Each side may be at most 65536. Rows may be padded but not short: 100 pixels of 4 bytes need
    // bytesPerRow of at least 400.
    if (width > (1u << 16) || height > (1u << 16) || bytesPerRow < width * bytesPerPixel(layout))
        return nullptr;
    // The last row must be present in full, padding included.
    if (p->size() < bytesPerRow * height) return nullptr;
    auto* image = new CGImage();
    image->width = width, image->height = height;
    image->bitsPerComponent = bitsPerComponent, image->bitsPerPixel = bitsPerPixel;
    image->bytesPerRow = bytesPerRow;
    image->bitmapInfo = bitmapInfo;
    image->layout = layout;
    // Both branches leave the image with one reference of its own, which its destructor releases.
    image->space = space != nullptr ? CGColorSpaceRetain(space) : CGColorSpaceCreateDeviceRGB();
    image->provider = CGDataProviderRetain(provider);
    image->interpolate = shouldInterpolate;
    return image;
}

CGImageRef quartzMakeImage(std::vector<uint8_t> bytes, size_t width, size_t height, size_t bytesPerRow,
                           CGBitmapInfo info, size_t bitsPerPixel) {
    // The provider takes the bytes over; no copy.
    auto* owned = new std::vector<uint8_t>(std::move(bytes));
    // The heap vector is passed as `info`, so the callback can delete it when the provider is
    // destroyed.
    CGDataProviderRef provider = CGDataProviderCreateWithData(
        owned, owned->data(), owned->size(),
        [](void* info, const void*, size_t) { delete static_cast<std::vector<uint8_t>*>(info); });
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(width, height, 8, bitsPerPixel, bytesPerRow, space, info, provider,
                                     nullptr, true, kCGRenderingIntentDefault);
    // The image holds its own references by now. If creation failed, dropping the provider here is
    // what frees the bytes.
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
}

// The surface is borrowed and must not be destroyed by the caller. A failed attempt also counts as
// the one call, so later calls return null without trying again.
cairo_surface_t* quartzImageSurface(CGImageRef image) {
    auto* img = quartzCast<CGImage>(image, kQuartzImage);
    if (img == nullptr) return nullptr;
    std::call_once(img->surfaceOnce, [img] {
        const int w = static_cast<int>(img->width), h = static_cast<int>(img->height);
        // Cairo wants ARGB32 strides in multiples of 4; other strides and layouts take the
        // converting path below.
        if (img->layout == PixelLayout::BGRAPremul && img->bytesPerRow % 4 == 0) {
            // Cairo's own layout: drawn from the image's bytes, no copy. A
            // source surface is only read.
            cairo_surface_t* s = cairo_image_surface_create_for_data(
                const_cast<uint8_t*>(img->provider->bytes()), CAIRO_FORMAT_ARGB32, w, h,
                static_cast<int>(img->bytesPerRow));
            if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
                img->surface = s;
                return;
            }
            // Cairo returns an error object instead of null, so it is destroyed before falling
            // back to a copy.
            cairo_surface_destroy(s);
        }
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return;
        }
        // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards,
        // or it may work from stale contents.
        cairo_surface_flush(s);
        uint8_t* dst = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        const uint8_t* src = img->provider->bytes();
        // Source and destination advance by their own strides, which can differ through padding.
        for (size_t y = 0; y < img->height; ++y)
            rowToCairo(img->layout, src + y * img->bytesPerRow, dst + y * static_cast<size_t>(stride),
                       img->width);
        cairo_surface_mark_dirty(s);
        img->surface = s;
    });
    return img->surface;
}

CGImageRef CGImageRetain(CGImageRef image) {
    quartzRetain(image);
    return image;
}
void CGImageRelease(CGImageRef image) { quartzRelease(image); }

// Defines a getter that returns the fallback for an object that is not an image. The pointer
// getters hand out borrowed references, with no retain.
#define IMAGE_GETTER(type, name, field, fallback)           \
    type name(CGImageRef image) {                           \
        auto* i = quartzCast<CGImage>(image, kQuartzImage); \
        return i == nullptr ? fallback : i->field;          \
    }
IMAGE_GETTER(size_t, CGImageGetWidth, width, 0)
IMAGE_GETTER(size_t, CGImageGetHeight, height, 0)
IMAGE_GETTER(size_t, CGImageGetBitsPerComponent, bitsPerComponent, 0)
IMAGE_GETTER(size_t, CGImageGetBitsPerPixel, bitsPerPixel, 0)
IMAGE_GETTER(size_t, CGImageGetBytesPerRow, bytesPerRow, 0)
IMAGE_GETTER(CGBitmapInfo, CGImageGetBitmapInfo, bitmapInfo, 0)
IMAGE_GETTER(CGColorSpaceRef, CGImageGetColorSpace, space, nullptr)
IMAGE_GETTER(CGDataProviderRef, CGImageGetDataProvider, provider, nullptr)
#undef IMAGE_GETTER

CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image) {
    return static_cast<CGImageAlphaInfo>(CGImageGetBitmapInfo(image) & kCGBitmapAlphaInfoMask);
}

// Rounds the rectangle outwards to whole pixels and clips it to the image: x 1.5 with width 2
// covers columns 1 to 3, so the result is 3 wide. The pixels are copied, so the crop does not
// depend on the source afterwards.
CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect) {
    auto* img = quartzCast<CGImage>(image, kQuartzImage);
    if (img == nullptr) return nullptr;
    rect = standardize(rect);
    // Infinite or NaN values must be refused before the conversions to size_t, which are undefined
    // for them.
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height))
        return nullptr;
    double x0 = std::max(0.0, std::floor(rect.origin.x)), y0 = std::max(0.0, std::floor(rect.origin.y));
    double x1 = std::min<double>(img->width, std::ceil(rect.origin.x + rect.size.width));
    double y1 = std::min<double>(img->height, std::ceil(rect.origin.y + rect.size.height));
    if (x1 <= x0 || y1 <= y0) return nullptr;
    const size_t bpp = bytesPerPixel(img->layout);
    const size_t w = static_cast<size_t>(x1 - x0), h = static_cast<size_t>(y1 - y0);
    std::vector<uint8_t> bytes(w * bpp * h);
    const uint8_t* src = img->provider->bytes();
    // Output rows are packed while source rows keep their padding. With y0 2, x0 5, 4 bytes per
    // pixel and 400 bytes per row, output row 1 starts at source byte 3 * 400 + 20 = 1220.
    for (size_t y = 0; y < h; ++y)
        std::memcpy(&bytes[y * w * bpp],
                    src + (static_cast<size_t>(y0) + y) * img->bytesPerRow + static_cast<size_t>(x0) * bpp,
                    w * bpp);
    return quartzMakeImage(std::move(bytes), w, h, w * bpp, img->bitmapInfo, img->bitsPerPixel);
}

/*
 * Wraps a Core Graphics bitmap context that may be absent, in which case drawing calls do nothing
 * and queries give an empty size or null. Resizing replaces the bitmap with a blank one that is
 * set up for top-down coordinates, round line caps and copy blending. Path coordinates are checked
 * and clamped before they reach Core Graphics; a path is built with the move, line and curve calls
 * and then drawn by strokePath.
 */
#include "plugins/whiteboard/ImagingContext.h"

#include <algorithm>
#include <cmath>

namespace {

// Tested before any clamping, since std::clamp hands a NaN through unchanged.
bool finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

double clampCoordinate(double v) {
    return std::clamp(v, -ImagingContext::kMaxCoordinate, ImagingContext::kMaxCoordinate);
}

}  // namespace

ImagingContext::ImagingContext() = default;

ImagingContext::~ImagingContext() {
    if (m_context != nullptr) CGContextRelease(m_context);
}

CGSize ImagingContext::size() const {
    if (m_context == nullptr) return CGSizeMake(0, 0);
    return CGSizeMake(static_cast<double>(CGBitmapContextGetWidth(m_context)),
                      static_cast<double>(CGBitmapContextGetHeight(m_context)));
}

void ImagingContext::setSize(const CGSize& newSize) {
    const CGSize current = size();
    // An equal size keeps the bitmap with its pixels. Any other size discards them; nothing is
    // copied over.
    if (current.width == newSize.width && current.height == newSize.height) return;
    if (m_context != nullptr) CGContextRelease(m_context);
    // Null when the size is not usable, such as (0, 0), or when creation fails. The object then
    // works as one without a bitmap.
    m_context = createImageContext(newSize, true);
}

CGContext* ImagingContext::createImageContext(const CGSize& size, bool flipped) {
    // Sizes beyond what a bitmap can hold (or not numbers) give no bitmap.
    if (!(size.width >= 1 && size.height >= 1 && size.width < 65536 && size.height < 65536)) return nullptr;
    const size_t width = static_cast<size_t>(size.width);
    const size_t height = static_cast<size_t>(size.height);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // With a null data pointer Core Graphics allocates and frees the pixels itself. The format
    // lays each pixel out in memory as R, G, B, A, with the colours premultiplied by alpha.
    CGContextRef context = CGBitmapContextCreate(nullptr, width, height, 8, 4 * width, space,
                                                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    // The bitmap context keeps its own reference to the colour space, so this one can go even when
    // creation failed.
    CGColorSpaceRelease(space);
    if (context == nullptr) return nullptr;
    if (flipped) FlipContext(context);
    CGContextSetShouldAntialias(context, true);
    CGContextSetLineCap(context, kCGLineCapRound);
    // Copy mode makes drawing replace what is there, alpha included, instead of blending with it.
    CGContextSetBlendMode(context, kCGBlendModeCopy);
    return context;
}

void FlipContext(CGContext* context) {
    if (context == nullptr) return;
    CGContextSaveGState(context);
    // Core Graphics counts y upwards from the bottom edge. Moving by the height and then negating
    // y makes it count down from the top: with height 100, y = 10 lands at 100 - 10 = 90.
    CGContextTranslateCTM(context, 0, static_cast<double>(CGBitmapContextGetHeight(context)));
    CGContextScaleCTM(context, 1, -1);
}

void ImagingContext::setLineWidth(double width) {
    if (m_context == nullptr || !finite({width})) return;
    // A negative width becomes 0, and a width that is not finite leaves the previous one in force.
    CGContextSetLineWidth(m_context, std::clamp(width, 0.0, kMaxCoordinate));
}

void ImagingContext::setStrokeColor(double r, double g, double b, double a) {
    if (m_context != nullptr) CGContextSetRGBStrokeColor(m_context, r, g, b, a);
}

void ImagingContext::setFillColor(double r, double g, double b, double a) {
    if (m_context != nullptr) CGContextSetRGBFillColor(m_context, r, g, b, a);
}

void ImagingContext::moveToPoint(double x, double y) {
    if (m_context == nullptr || !finite({x, y})) return;
    CGContextMoveToPoint(m_context, clampCoordinate(x), clampCoordinate(y));
}

void ImagingContext::addLineToPoint(double x, double y) {
    // A point that is not finite is left out and the path goes on from the last good one: (0, 0),
    // (NaN, 5), (10, 10) gives a single line from (0, 0) to (10, 10).
    if (m_context == nullptr || !finite({x, y})) return;
    CGContextAddLineToPoint(m_context, clampCoordinate(x), clampCoordinate(y));
}

void ImagingContext::addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y) {
    if (m_context == nullptr || !finite({cp1x, cp1y, cp2x, cp2y, x, y})) return;
    CGContextAddCurveToPoint(m_context, clampCoordinate(cp1x), clampCoordinate(cp1y), clampCoordinate(cp2x),
                             clampCoordinate(cp2y), clampCoordinate(x), clampCoordinate(y));
}

void ImagingContext::strokePath() {
    // Stroking also empties the current path, so the next line has to begin with moveToPoint.
    if (m_context != nullptr) CGContextStrokePath(m_context);
}

void ImagingContext::fillRect(CGRect rect) {
    if (m_context == nullptr || !finite({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return;
    CGContextFillRect(m_context, rect);
}

void ImagingContext::drawImage(CGImage* image, CGRect rect) {
    if (m_context == nullptr || image == nullptr) return;
    // Saved and restored around the second flip, so later strokes still use top-down coordinates.
    // Within it rect counts from the bottom edge, which makes no difference for a rect that covers
    // the whole bitmap.
    CGContextSaveGState(m_context);
    // Cancel the flip: the image lands upright.
    CGContextTranslateCTM(m_context, 0, static_cast<double>(CGBitmapContextGetHeight(m_context)));
    CGContextScaleCTM(m_context, 1, -1);
    CGContextDrawImage(m_context, rect, image);
    CGContextRestoreGState(m_context);
}

CGImage* ImagingContext::makeRgbaImage() {
    // The image is a snapshot: drawing into the bitmap later does not change it. The caller owns
    // the reference.
    return m_context != nullptr ? CGBitmapContextCreateImage(m_context) : nullptr;
}

void ImagingContext::retain() {
    if (m_context != nullptr) CGContextRetain(m_context);
}

void ImagingContext::release() {
    if (m_context != nullptr) CGContextRelease(m_context);
}

void ImagingContext::clear() {
    if (m_context == nullptr) return;
    const CGSize s = size();
    CGContextSaveGState(m_context);
    // Copy mode is what makes this erase: blended normally, a fully transparent fill would leave
    // the pixels as they are. The saved state brings back the caller's fill colour and blend mode.
    CGContextSetBlendMode(m_context, kCGBlendModeCopy);
    CGContextSetRGBFillColor(m_context, 0, 0, 0, 0);
    CGContextFillRect(m_context, CGRectMake(0, 0, s.width, s.height));
    CGContextRestoreGState(m_context);
}

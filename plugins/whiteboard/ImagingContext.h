#pragma once

// A page bitmap: an 8-bit R G B A premultiplied bitmap context whose origin is
// the top-left corner (y grows downward, as mouse positions do), drawn with
// round caps and copy blending (what is drawn replaces what was there).
//
// Coordinates and widths reaching the bitmap are clamped to +-kMaxCoordinate
// and non-finite ones dropped, so no outside value can put the drawing
// library into its error state. The path operations are virtual so that a
// test can record them.

#include "quartz/CoreGraphics.h"

class ImagingContext {
public:
    // Larger than any bitmap side, small enough for the rasteriser's fixed point.
    static constexpr double kMaxCoordinate = 1.0e6;

    ImagingContext();
    virtual ~ImagingContext();
    ImagingContext(const ImagingContext&) = delete;
    ImagingContext& operator=(const ImagingContext&) = delete;

    // (0, 0) without a bitmap, else its pixel size.
    CGSize size() const;
    // A different size releases the bitmap and makes a blank flipped one.
    void setSize(const CGSize& size);
    // Width and height with their fractions dropped; null for an empty size.
    static CGContext* createImageContext(const CGSize& size, bool flipped);

    virtual void setLineWidth(double width);
    virtual void setStrokeColor(double r, double g, double b, double a);
    virtual void setFillColor(double r, double g, double b, double a);
    virtual void moveToPoint(double x, double y);
    virtual void addLineToPoint(double x, double y);
    virtual void addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y);
    virtual void strokePath();
    virtual void fillRect(CGRect rect);
    // Upright over `rect` (top-left origin), scaled to it.
    virtual void drawImage(CGImage* image, CGRect rect);

    // A copy of the bitmap's current content; null without a bitmap.
    CGImage* makeRgbaImage();
    void retain();
    void release();
    void clear();
    CGContext* context() const { return m_context; }

private:
    CGContext* m_context = nullptr;
};

// Makes user space top-down for the rest of the context's life.
void FlipContext(CGContext* context);

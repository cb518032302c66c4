// Line widths: 0 draws the thinnest line the bitmap shows, one pixel wide.

#include <gtest/gtest.h>

#include "quartz/CoreGraphics.h"

namespace {

TEST(QuartzLine, WidthZeroIsOnePixel) {
    const CGBitmapInfo info = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
    CGContextRef c = CGBitmapContextCreate(nullptr, 20, 20, 8, 80, nullptr, info);
    ASSERT_NE(c, nullptr);
    // Scaled by 4: a width of 1 would be 4 pixels; 0 stays one pixel.
    CGContextScaleCTM(c, 4, 4);
    CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
    CGContextSetLineWidth(c, 0);
    CGContextMoveToPoint(c, 0.5, 2.5 - 0.125);  // device row 10 from the bottom, centred on the pixel
    CGContextAddLineToPoint(c, 4.5, 2.5 - 0.125);
    CGContextStrokePath(c);
    const auto* p = static_cast<const uint8_t*>(CGBitmapContextGetData(c));
    auto alphaAt = [&](int x, int yFromTop) { return p[yFromTop * 80 + x * 4 + 3]; };
    EXPECT_EQ(alphaAt(10, 10), 0xff);
    EXPECT_EQ(alphaAt(10, 9), 0);
    EXPECT_EQ(alphaAt(10, 11), 0);
    CGContextRelease(c);
}

}  // namespace

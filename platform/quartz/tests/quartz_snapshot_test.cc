// Snapshots of R G B A bitmap contexts: only the rows a drawing touched are
// brought back from the drawing surface, and memory the owner holds is read
// back before each drawing.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quartz/CoreGraphics.h"

namespace {

constexpr CGBitmapInfo kRGBA = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;

uint32_t pixelOf(CGImageRef image, size_t x, size_t y) {
    CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
    const uint8_t* p = CFDataGetBytePtr(data) + y * CGImageGetBytesPerRow(image) + x * 4;
    const uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    CFRelease(data);
    return v;
}

TEST(QuartzSnapshot, EachSnapshotHoldsEveryDrawingBeforeIt) {
    CGContextRef c = CGBitmapContextCreate(nullptr, 50, 40, 8, 200, nullptr, kRGBA);
    ASSERT_NE(c, nullptr);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 50, 40));
    CGImageRef first = CGBitmapContextCreateImage(c);
    // A line near the top (y up: y = 35 is row 4 or 5 from the top).
    CGContextSetRGBStrokeColor(c, 0, 0, 1, 1);
    CGContextSetLineWidth(c, 2);
    CGContextMoveToPoint(c, 5, 35);
    CGContextAddLineToPoint(c, 45, 35);
    CGContextStrokePath(c);
    CGImageRef second = CGBitmapContextCreateImage(c);
    // A rectangle near the bottom.
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    CGContextFillRect(c, CGRectMake(10, 2, 10, 4));
    CGImageRef third = CGBitmapContextCreateImage(c);

    EXPECT_EQ(pixelOf(first, 25, 5), 0xff0000ffu);
    EXPECT_EQ(pixelOf(second, 25, 5), 0x0000ffffu);
    EXPECT_EQ(pixelOf(second, 15, 36), 0xff0000ffu);
    EXPECT_EQ(pixelOf(third, 25, 5), 0x0000ffffu);
    EXPECT_EQ(pixelOf(third, 15, 36), 0x00ff00ffu);
    EXPECT_EQ(pixelOf(third, 25, 20), 0xff0000ffu);
    // A copy of an image's data is the same bytes every time.
    CFDataRef a = CGDataProviderCopyData(CGImageGetDataProvider(third));
    CFDataRef b = CGDataProviderCopyData(CGImageGetDataProvider(third));
    ASSERT_EQ(CFDataGetLength(a), 50 * 40 * 4);
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(a), CFDataGetBytePtr(b), 50 * 40 * 4), 0);
    CFRelease(a);
    CFRelease(b);
    for (CGImageRef image : {first, second, third}) CGImageRelease(image);
    CGContextRelease(c);
}

TEST(QuartzSnapshot, WritesIntoTheContextDataSurviveLaterDrawing) {
    CGContextRef c = CGBitmapContextCreate(nullptr, 8, 8, 8, 32, nullptr, kRGBA);
    ASSERT_NE(c, nullptr);
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 8, 8));
    CGImageRelease(CGBitmapContextCreateImage(c));
    auto* data = static_cast<uint8_t*>(CGBitmapContextGetData(c));
    ASSERT_NE(data, nullptr);
    const uint8_t green[4] = {0, 0xff, 0, 0xff};
    std::memcpy(data + 6 * 32 + 2 * 4, green, 4);  // row 6, column 2
    CGContextSetRGBFillColor(c, 0, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 7, 8, 1));  // the top row
    CGImageRef image = CGBitmapContextCreateImage(c);
    EXPECT_EQ(pixelOf(image, 2, 6), 0x00ff00ffu);
    EXPECT_EQ(pixelOf(image, 2, 0), 0x000000ffu);
    EXPECT_EQ(pixelOf(image, 2, 3), 0xffffffffu);
    // And again after a snapshot: the owner still holds the pointer.
    data[3 * 32 + 5 * 4 + 0] = 0;
    data[3 * 32 + 5 * 4 + 2] = 0;  // row 3, column 5: green
    CGContextFillRect(c, CGRectMake(0, 7, 1, 1));
    CGImageRelease(image);
    image = CGBitmapContextCreateImage(c);
    EXPECT_EQ(pixelOf(image, 5, 3), 0x00ff00ffu);
    CGImageRelease(image);
    CGContextRelease(c);
}

}  // namespace

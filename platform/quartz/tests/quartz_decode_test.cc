// What decoding costs: an image is decoded only when it is asked for, a
// thumbnail costs memory for its own size whatever the file declares, and
// the images of one source share one pixel budget. The fixtures are large
// pictures written row by row (so that making them costs little memory).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CoreFoundation/CoreFoundation.h"
#include "quartz/ImageIO.h"
#include "testing/image_fixtures.h"
#include "testing/process_memory.h"
#include "testing/test_root.h"

namespace {

constexpr size_t kMiB = 1u << 20;
// One colour for every fixture: R G B.
constexpr uint8_t kRed = 40, kGreen = 80, kBlue = 160;

using RowWriter = std::function<void(const uint8_t* rgb)>;

std::string fixturePath(const std::string& name) { return vorn::testing::root() + "/" + name; }

constexpr uint32_t kColour = uint32_t{kRed} << 16 | uint32_t{kGreen} << 8 | kBlue;

std::string writePng(const std::string& name, uint32_t w, uint32_t h) {
    return vorn::testing::writeSolidPng(fixturePath(name), w, h, kColour);
}
std::string writeJpeg(const std::string& name, uint32_t w, uint32_t h) {
    return vorn::testing::writeSolidJpeg(fixturePath(name), w, h, kColour);
}
// Small on disk, large decoded: every page is one deflate strip.
std::string writeTiff(const std::string& name, uint32_t w, uint32_t h, int pages) {
    return vorn::testing::writeSolidTiff(fixturePath(name), w, h, pages, kColour);
}

// The source of a file; the caller releases it.
CGImageSourceRef openSource(const std::string& path) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), false);
    CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
    CFRelease(url);
    return source;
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

int64_t property(CGImageSourceRef source, CFStringRef key) {
    CFDictionaryRef properties = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    int64_t value = -1;
    if (properties != nullptr)
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(properties, key)), kCFNumberSInt64Type,
                         &value);
    if (properties != nullptr) CFRelease(properties);
    return value;
}

// B G R A of the pixel at (x, y).
std::vector<int> pixelAt(CGImageRef image, size_t x, size_t y) {
    CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
    const UInt8* p = CFDataGetBytePtr(data) + y * CGImageGetBytesPerRow(image) + x * 4;
    std::vector<int> bgra(p, p + 4);
    CFRelease(data);
    return bgra;
}

void expectFixtureColour(CGImageRef image, size_t x, size_t y, int tolerance, const std::string& what) {
    const std::vector<int> bgra = pixelAt(image, x, y);
    EXPECT_NEAR(bgra[0], kBlue, tolerance) << what;
    EXPECT_NEAR(bgra[1], kGreen, tolerance) << what;
    EXPECT_NEAR(bgra[2], kRed, tolerance) << what;
    EXPECT_EQ(bgra[3], 255) << what;
}

// Eight pages of 64 MiB each in a file of a few hundred KiB: asking for the
// first decodes the first alone, and one source gives out 256 MiB in all.
TEST(QuartzDecode, OnlyTheAskedPageOfAMultiPageTiffIsDecoded) {
    const std::string path = writeTiff("pages.tiff", 4096, 4096, 8);
    const size_t before = vorn::testing::peakResidentBytes();
    CGImageSourceRef source = openSource(path);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CGImageSourceGetCount(source), 8u);
    CGImageRef first = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CGImageGetWidth(first), 4096u);
    expectFixtureColour(first, 4095, 4095, 0, "page 0");
    EXPECT_LT(vorn::testing::peakResidentBytes() - before, 160 * kMiB);
    CGImageRelease(first);

    // Pages 1 to 3 fill the budget; the rest are refused.
    for (size_t page = 1; page < 8; ++page) {
        CGImageRef image = CGImageSourceCreateImageAtIndex(source, page, nullptr);
        EXPECT_EQ(image != nullptr, page < 4) << "page " << page;
        if (image != nullptr) CGImageRelease(image);
    }
    CFRelease(source);
}

// Each format reduced while it is read: 4096 x 2048 pictures (32 MiB each
// decoded) as 512 x 256 thumbnails, in proportion and in colour, for a few
// MiB of memory in all.
TEST(QuartzDecode, ThumbnailsCostTheirOwnSize) {
    struct Case {
        std::string path;
        int tolerance;
    };
    const std::vector<Case> cases = {{writePng("big.png", 4096, 2048), 0},
                                     {writeJpeg("big.jpg", 4096, 2048), 3},
                                     {writeTiff("big.tiff", 4096, 2048, 1), 0}};
    const size_t before = vorn::testing::peakResidentBytes();
    for (const Case& c : cases) {
        CGImageSourceRef source = openSource(c.path);
        ASSERT_NE(source, nullptr) << c.path;
        EXPECT_EQ(property(source, kCGImagePropertyPixelWidth), 4096) << c.path;
        EXPECT_EQ(property(source, kCGImagePropertyPixelHeight), 2048) << c.path;
        CGImageRef image = thumbnail(source, 512);
        ASSERT_NE(image, nullptr) << c.path;
        EXPECT_EQ(CGImageGetWidth(image), 512u) << c.path;
        EXPECT_EQ(CGImageGetHeight(image), 256u) << c.path;
        expectFixtureColour(image, 300, 200, c.tolerance, c.path);
        CGImageRelease(image);
        CFRelease(source);
    }
    // A full-size decode alone would take 32 MiB; the thumbnails take 0.5 MiB each.
    EXPECT_LT(vorn::testing::peakResidentBytes() - before, 24 * kMiB);
}

// A JPEG of a few hundred bytes whose header declares 11008 x 5124 pixels
// (225 MiB decoded): its thumbnail is decoded at an eighth of the size and
// reduced, for the memory of the thumbnail.
TEST(QuartzDecode, ADeclaredSizeCostsOnlyTheThumbnail) {
    const std::string path = vorn::testing::writeJpegDeclaring(fixturePath("declared.jpg"), 11008, 5124);
    ASSERT_FALSE(path.empty());
    const std::string bytes = vorn::testing::readFile(path);
    ASSERT_LT(bytes.size(), 1024u);

    const size_t before = vorn::testing::peakResidentBytes();
    CGImageSourceRef source = openSource(path);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(property(source, kCGImagePropertyPixelWidth), 11008);
    CGImageRef image = thumbnail(source, 1280);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), 1280u);
    EXPECT_EQ(CGImageGetHeight(image), 596u);
    CGImageRelease(image);
    CFRelease(source);
    EXPECT_LT(vorn::testing::peakResidentBytes() - before, 32 * kMiB);
}

}  // namespace

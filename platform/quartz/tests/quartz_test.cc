/*
 * Draws small shapes into bitmap contexts and compares raw pixels, then writes images to files and
 * reads them back, and finally looks up plug-in bundles in a folder made for the test. The drawing
 * tests share Bitmap, which lends its own memory to a context, and px, which turns four bytes into
 * a value that gtest can compare and print. User space has y growing upwards while memory starts
 * with the top row, so a rectangle at y = 0 shows up in the last row. Objects from Create and Copy
 * calls are released by hand, while those from Get calls are borrowed from their container.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CoreFoundation/CoreFoundation.h"
#include "quartz/CoreGraphics.h"
#include "quartz/ImageIO.h"
#include "testing/test_root.h"

namespace {

// The same colour has its bytes in opposite order in the two layouts: opaque red is 0, 0, 255, 255
// in kBGRA and 255, 0, 0, 255 in kRGBA.
constexpr uint32_t kBGRA = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
constexpr uint32_t kRGBA = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;

// Owns the pixel memory and the context that draws into it. The destructor body runs before the
// members are destroyed, so the context is released while bytes still exists.
struct Bitmap {
    Bitmap(size_t w, size_t h, uint32_t info) : width(w), height(h), bytes(w * h * 4) {
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        // The rows are packed, w * 4 bytes each with no padding; the index in pixel() relies on
        // that.
        context = CGBitmapContextCreate(bytes.data(), w, h, 8, w * 4, space, info);
        CGColorSpaceRelease(space);
    }
    ~Bitmap() { CGContextRelease(context); }
    // Takes the row counted from the top of memory, not a user-space y: in a bitmap 4 high, y = 0
    // is row 3. The result points into bytes and is valid only as long as the Bitmap.
    const uint8_t* pixel(size_t x, size_t row) {
        // Called for its effect, not its result: asking the context for its data comes before the
        // read from bytes, so tests should read pixels through this method rather than index bytes
        // after drawing.
        CGBitmapContextGetData(context);
        return &bytes[(row * width + x) * 4];
    }
    size_t width, height;
    std::vector<uint8_t> bytes;
    CGContextRef context;
};

std::vector<uint8_t> px(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }

CFURLRef fileURL(const std::string& path) {
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                   static_cast<CFIndex>(path.size()), false);
}

// Byte order of both bitmap layouts and the y-up user space: a red square in
// the bottom-left quarter lands in the last rows of memory.
TEST(QuartzContext, ByteOrdersAndYAxis) {
    struct Case {
        uint32_t info;
        std::vector<uint8_t> red;
    } cases[] = {{kBGRA, {0, 0, 255, 255}}, {kRGBA, {255, 0, 0, 255}}};
    for (const Case& c : cases) {
        Bitmap b(4, 4, c.info);
        ASSERT_NE(b.context, nullptr);
        CGContextSetRGBFillColor(b.context, 1, 0, 0, 1);
        CGContextFillRect(b.context, CGRectMake(0, 0, 2, 2));
        // The square covers x 0 to 2 and y 0 to 2, which is columns 0 and 1 of rows 2 and 3. The
        // two red checks take opposite corners of it, the two clear ones lie outside.
        EXPECT_EQ(px(b.pixel(0, 3)), c.red);
        EXPECT_EQ(px(b.pixel(1, 2)), c.red);
        EXPECT_EQ(px(b.pixel(0, 0)), (std::vector<uint8_t>{0, 0, 0, 0}));
        EXPECT_EQ(px(b.pixel(3, 3)), (std::vector<uint8_t>{0, 0, 0, 0}));
    }
}

// Half-transparent blue is stored premultiplied; the RGBA shadow picks up what
// the owner wrote into the data between two drawings.
TEST(QuartzContext, PremultipliedAndOwnerWrites) {
    Bitmap b(2, 1, kRGBA);
    CGContextSetRGBFillColor(b.context, 0, 0, 1, 0.5);
    CGContextFillRect(b.context, CGRectMake(0, 0, 1, 1));
    // Half of 255 is 127.5, stored as 128, and blue is multiplied by that alpha, so both bytes are
    // 128; without premultiplying, blue would be 255.
    EXPECT_EQ(px(b.pixel(0, 0)), (std::vector<uint8_t>{0, 0, 128, 128}));
    // Byte 4 is the start of the second pixel. The next fill covers only the first one, so these
    // bytes must come through the drawing unchanged.
    std::memcpy(&b.bytes[4], "\x10\x20\x30\xff", 4);
    CGContextSetRGBFillColor(b.context, 0, 1, 0, 1);
    CGContextFillRect(b.context, CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(px(b.pixel(0, 0)), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(px(b.pixel(1, 0)), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xff}));
}

// The rectangle calls replace the path with their rectangle (a pending path
// is dropped), a clip limits what follows, a clear leaves the rest, and a
// rectangle that is not finite does nothing.
TEST(QuartzContext, RectangleCallsReplaceThePath) {
    const std::vector<uint8_t> red = {0, 0, 255, 255}, none = {0, 0, 0, 0};
    Bitmap b(4, 1, kBGRA);
    CGContextSetRGBFillColor(b.context, 1, 0, 0, 1);
    CGContextFillRect(b.context, CGRectMake(0, 0, 4, 1));
    // This pending path covers pixel 0. If the clear joined it instead of replacing it, pixel 0
    // would lose its red below.
    CGContextAddRect(b.context, CGRectMake(0, 0, 1, 1));
    CGContextClearRect(b.context, CGRectMake(1, 0, 1, 1));
    CGContextClearRect(b.context, CGRectMake(NAN, 0, 1, 1));
    EXPECT_EQ(px(b.pixel(0, 0)), red);
    EXPECT_EQ(px(b.pixel(1, 0)), none);
    EXPECT_EQ(px(b.pixel(2, 0)), red);

    Bitmap c(4, 1, kBGRA);
    CGContextSetRGBFillColor(c.context, 1, 0, 0, 1);
    // The pending path spans all four pixels. If the clip took it in along with its own rectangle,
    // pixels 0 and 3 would be painted too.
    CGContextAddRect(c.context, CGRectMake(0, 0, 4, 1));
    CGContextClipToRect(c.context, CGRectMake(1, 0, 2, 1));
    // Must leave the earlier clip as it is: treated as an empty clip, it would keep pixels 1 and 2
    // from turning red.
    CGContextClipToRect(c.context, CGRectMake(0, INFINITY, 1, 1));
    CGContextFillRect(c.context, CGRectMake(0, 0, 4, 1));
    EXPECT_EQ(px(c.pixel(0, 0)), none);
    EXPECT_EQ(px(c.pixel(1, 0)), red);
    EXPECT_EQ(px(c.pixel(2, 0)), red);
    EXPECT_EQ(px(c.pixel(3, 0)), none);
}

// An image drawn into a rectangle appears upright; a flipped context mirrors it.
TEST(QuartzContext, DrawImageOrientation) {
    Bitmap source(1, 2, kRGBA);
    CGContextSetRGBFillColor(source.context, 1, 0, 0, 1);
    CGContextFillRect(source.context, CGRectMake(0, 1, 1, 1));  // top row red
    CGImageRef image = CGBitmapContextCreateImage(source.context);
    ASSERT_NE(image, nullptr);

    Bitmap upright(1, 2, kBGRA);
    CGContextDrawImage(upright.context, CGRectMake(0, 0, 1, 2), image);
    EXPECT_EQ(px(upright.pixel(0, 0)), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(px(upright.pixel(0, 1))[3], 0);

    Bitmap flipped(1, 2, kBGRA);
    // Together the two calls map y to 2 - y, so the image's top edge at y = 2 lands at y = 0, the
    // last row of memory. With the scale alone the image would fall at y -2 to 0, outside the
    // bitmap.
    CGContextTranslateCTM(flipped.context, 0, 2);
    CGContextScaleCTM(flipped.context, 1, -1);
    CGContextDrawImage(flipped.context, CGRectMake(0, 0, 1, 2), image);
    EXPECT_EQ(px(flipped.pixel(0, 1)), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(px(flipped.pixel(0, 0))[3], 0);
    CGImageRelease(image);
}

// The image is created before bm is destroyed and is used long after, so it has to stay valid
// without the context and its bytes. The caller releases it.
CGImageRef solidImage(double r, double g, double b, size_t w, size_t h) {
    Bitmap bm(w, h, kRGBA);
    CGContextSetRGBFillColor(bm.context, r, g, b, 1);
    CGContextFillRect(bm.context, CGRectMake(0, 0, static_cast<double>(w), static_cast<double>(h)));
    return CGBitmapContextCreateImage(bm.context);
}

// A PNG and a three-page TIFF read back as written, pages in order, as BGRA.
TEST(QuartzImageIO, RoundTrips) {
    // Each image has its own width and colour, so a page that is swapped or repeated shows up in
    // both checks.
    CGImageRef red = solidImage(1, 0, 0, 3, 2), green = solidImage(0, 1, 0, 5, 4),
               blue = solidImage(0, 0, 1, 2, 7);
    const std::string png = vorn::testing::root() + "/one.png", tiff = vorn::testing::root() + "/pages.tiff";

    CFURLRef url = fileURL(png);
    CGImageDestinationRef dest = CGImageDestinationCreateWithURL(url, CFSTR("public.png"), 1, nullptr);
    CGImageDestinationAddImage(dest, red, nullptr);
    // Finalize has to come before the file is opened as a source; its result tells whether the
    // write succeeded.
    EXPECT_TRUE(CGImageDestinationFinalize(dest));
    CFRelease(dest);
    CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CGImageSourceGetCount(source), 1u);
    CGImageRef back = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    EXPECT_EQ(CGImageGetWidth(back), 3u);
    CFDataRef bytes = CGDataProviderCopyData(CGImageGetDataProvider(back));
    // The image was drawn as R G B A but reads back with blue first, so red is 0, 0, 255, 255.
    EXPECT_EQ(px(CFDataGetBytePtr(bytes)), (std::vector<uint8_t>{0, 0, 255, 255}));
    CFRelease(bytes);
    CGImageRelease(back);
    CFRelease(source);
    CFRelease(url);

    url = fileURL(tiff);
    dest = CGImageDestinationCreateWithURL(url, CFSTR("public.tiff"), 3, nullptr);
    for (CGImageRef page : {red, green, blue}) CGImageDestinationAddImage(dest, page, nullptr);
    EXPECT_TRUE(CGImageDestinationFinalize(dest));
    CFRelease(dest);
    source = CGImageSourceCreateWithURL(url, nullptr);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(CGImageSourceGetCount(source), 3u);
    const std::vector<uint8_t> expected[] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}};
    const size_t widths[] = {3, 5, 2};
    for (size_t i = 0; i < 3; ++i) {
        CGImageRef page = CGImageSourceCreateImageAtIndex(source, i, nullptr);
        EXPECT_EQ(CGImageGetWidth(page), widths[i]);
        CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(page));
        // The last pixel rather than the first, so that the check reaches the end of the page's
        // data.
        const UInt8* last = CFDataGetBytePtr(data) + CFDataGetLength(data) - 4;
        EXPECT_EQ(px(last), expected[i]) << "page " << i;
        CFRelease(data);
        CGImageRelease(page);
    }
    CFRelease(source);
    CFRelease(url);
    for (CGImageRef i : {red, green, blue}) CGImageRelease(i);
}

TEST(QuartzImageIO, UnreadableGivesNull) {
    CFURLRef missing = fileURL(vorn::testing::root() + "/none.png");
    EXPECT_EQ(CGImageSourceCreateWithURL(missing, nullptr), nullptr);
    CFRelease(missing);
    // The file begins with the PNG signature, so a look at the first bytes alone would accept it;
    // the null has to come from reading what follows.
    const std::string junk = vorn::testing::writeFile("junk.png", "\x89PNG\r\n\x1a\nnot really");
    CFURLRef bad = fileURL(junk);
    EXPECT_EQ(CGImageSourceCreateWithURL(bad, nullptr), nullptr);
    CFRelease(bad);
}

// A failed write keeps the file that was there.
TEST(QuartzImageIO, FailedWriteKeepsTarget) {
    const std::string dir = vorn::testing::makeDir("ro");
    const std::string target = vorn::testing::writeFile("ro/keep.png", "old");
    CFURLRef url = fileURL(target);
    CGImageDestinationRef dest = CGImageDestinationCreateWithURL(url, CFSTR("public.png"), 1, nullptr);
    // One image was announced and none was added, so finalizing has to fail and leave the old
    // content alone.
    EXPECT_FALSE(CGImageDestinationFinalize(dest));  // nothing added
    CFRelease(dest);
    CFRelease(url);
    EXPECT_EQ(vorn::testing::readFile(target), "old");
}

TEST(QuartzBundle, InfoPlistAndExecutable) {
    vorn::testing::writeFile("PlugIns/B.plugin/Contents/Info.plist",
                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                             "<key>CFBundleExecutable</key><string>B</string>"
                             "<key>WebPluginMIMETypes</key><dict><key>application/x-b</key><dict/>"
                             "<key>application/x-c</key><dict/></dict></dict></plist>");
    vorn::testing::makeDir("PlugIns/A.plugin/Contents");  // no Info.plist
    vorn::testing::makeDir("PlugIns/notabundle");
    const std::string dir = vorn::testing::root() + "/PlugIns";
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(dir.data()), static_cast<CFIndex>(dir.size()), true);
    CFArrayRef bundles = CFBundleCreateBundlesFromDirectory(nullptr, url, CFSTR("plugin"));
    // Two of the three folders count: notabundle lacks the extension, while A.plugin is listed
    // even without an Info.plist. A comes first although B was made first.
    ASSERT_EQ(CFArrayGetCount(bundles), 2);
    // Both bundles are borrowed from the array, so they may be used only until bundles is released
    // at the end.
    auto* a = (CFBundleRef)CFArrayGetValueAtIndex(bundles, 0);
    auto* b = (CFBundleRef)CFArrayGetValueAtIndex(bundles, 1);
    CFURLRef aURL = CFBundleCopyBundleURL(a);
    EXPECT_EQ(CFBundleCopyInfoDictionaryForURL(aURL), nullptr);
    CFRelease(aURL);
    CFURLRef bURL = CFBundleCopyBundleURL(b);
    CFDictionaryRef info = CFBundleCopyInfoDictionaryForURL(bURL);
    auto mimes = (CFDictionaryRef)CFDictionaryGetValue(info, CFSTR("WebPluginMIMETypes"));
    ASSERT_EQ(CFDictionaryGetCount(mimes), 2);
    // The count asserted above guarantees that two slots are enough. The keys belong to the
    // dictionary inside info, so they are read before info is released.
    const void* keys[2];
    CFDictionaryGetKeysAndValues(mimes, keys, nullptr);
    EXPECT_STREQ(CFStringGetCStringPtr((CFStringRef)keys[0], kCFStringEncodingUTF8), "application/x-b");
    CFRelease(info);
    CFRelease(bURL);
    // The test never creates this executable: the URL follows from the bundle's folder and the
    // CFBundleExecutable name.
    CFURLRef exe = CFBundleCopyExecutableURL(b);
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(std::string(CFStringGetCStringPtr(CFURLGetString(exe), kCFStringEncodingUTF8)),
              "file://" + dir + "/B.plugin/Contents/MacOS/B");
    CFRelease(exe);
    CFRelease(bundles);
    CFRelease(url);
}

}  // namespace

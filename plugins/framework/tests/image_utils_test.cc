// The image record and the image utilities, in this process's own copy of
// the framework, with the host's vars behind the dictionary helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugin_host/PluginHost.h"
#include "plugins/framework/Image.h"
#include "plugins/framework/PluginImageUtils.h"
#include "plugins/framework/PluginInterfaces.h"
#include "quartz/ImageIO.h"
#include "testing/test_root.h"

namespace {

// Sizes are given in bytes, apart from the width and height. A null source with 16 bytes yields a
// zeroed buffer, while a size of 0 yields no buffer at all.
TEST(ImageRecord, ZeroFilledCopiesAndConsecutiveIds) {
    Image* blank = new Image(nullptr, 16, 2, 2, 0);
    ASSERT_NE(blank->data(), nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(blank->data()[i], 0);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    Image* copy = new Image(bytes, 4, 1, 1, 1);
    Image* third = new Image(nullptr, 0, 0, 0, 2);
    // Ids come from one counter, so the three images must be made back to back; another Image
    // created between them would shift the differences.
    EXPECT_EQ(copy->id(), blank->id() + 1);
    EXPECT_EQ(third->id(), blank->id() + 2);
    EXPECT_EQ(std::memcmp(copy->data(), bytes, 4), 0);
    EXPECT_NE(copy->data(), bytes);
    EXPECT_EQ(third->data(), nullptr);  // nothing to draw
    // A new image starts with one reference. The retain makes it two, so the first release reports
    // false, and the release in the loop below is the last one and reports true.
    EXPECT_EQ(copy->m_referCount.load(), 1);
    ReferRetain(copy);
    EXPECT_FALSE(ReferRelease(copy));
    for (Image* i : {blank, copy, third}) EXPECT_TRUE(ReferRelease(i));
}

// The bytes a frame needs, at the ends of the sizes a header can carry: a
// count past int64 is invalid, never wrapped to a small one.
TEST(ImageRecord, FrameBytesNeverWrap) {
    constexpr int32_t kMax = 0x7FFFFFFF;
    // Format 2 is a full plane plus two planes with halved, rounded-down sides: 3 x 3 gives 9 + 2
    // * (1 * 1) = 11, and 1 x 1 gives just 1. The other formats listed, 7 included, take 4 bytes
    // per pixel. At the largest sides format 2 still fits, as roughly 2^62 + 2^61 stays below
    // 2^63, while 4 bytes per pixel does not.
    const struct {
        int32_t format, width, height;
        bool valid;
        int64_t bytes;
    } cases[] = {
        {0, 1920, 1080, true, 8294400},
        {2, 1920, 1080, true, 3110400},
        {2, 3, 3, true, 11},  // chroma of 1 x 1
        {2, 1, 1, true, 1},
        {7, 2, 2, true, 16},
        {0, kMax, kMax, false, 0},        // 4 (2^31 - 1)^2 > 2^63
        {1, kMax, 0x40000001, false, 0},  // just past 2^63
        {0, 0x40000000, 0x40000000, true, int64_t{1} << 62},
        {2, kMax, kMax, true, int64_t{kMax} * kMax + 2 * int64_t{kMax / 2} * (kMax / 2)},
        {0, -1, 1, false, 0},
        {2, 1, -1, false, 0},
    };
    for (const auto& c : cases) {
        const CheckedSize bytes = FrameBytes(c.format, c.width, c.height);
        EXPECT_EQ(bytes.isValid(), c.valid) << c.format << " " << c.width << "x" << c.height;
        // An invalid size reads as 0, so callers must ask isValid() to tell it from an empty
        // frame.
        EXPECT_EQ(bytes.value(), c.bytes) << c.format << " " << c.width << "x" << c.height;
    }
    // Once invalid, a count stays invalid, whatever follows.
    const CheckedSize wrapped = CheckedSize(INT64_MAX) + 1;
    // The factors 0 and -1 are chosen because plain arithmetic would bring the count back into
    // range: anything times 0 is 0, and -1 * -1 is 1. An invalid count also fails isAtMost(), even
    // against the largest limit, so a bounds check alone rejects it.
    EXPECT_FALSE(wrapped.isValid());
    EXPECT_FALSE((wrapped * 0).isValid());
    EXPECT_FALSE((CheckedSize(-1) * -1).isValid());
    EXPECT_FALSE(wrapped.isAtMost(INT64_MAX));
}

// Formats 1 and 2 map to themselves; the other values tried, negative ones included, fall back to
// 0.
TEST(ImageUtils, FormatRule) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {7, 0}};
    for (auto c : cases)
        EXPECT_EQ(ConvertFrameFormat(static_cast<FrameFormat>(c.first)), c.second) << c.first;
}

TEST(ImageUtils, ExpandedTilde) {
    const std::string home = vorn::testing::makeDir("home");
    // HOME stays changed for the rest of the process, so later tests here see this folder too.
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(expandedTilde("~/Library/Logs/Fenwrel"), home + "/Library/Logs/Fenwrel");
    EXPECT_EQ(expandedTilde("~"), home);
    // Only a tilde at the very start is expanded. A name after it is looked up as a user, and an
    // unknown user leaves the path as it was.
    EXPECT_EQ(expandedTilde("/abs/~/x"), "/abs/~/x");
    EXPECT_EQ(expandedTilde("rel"), "rel");
    EXPECT_EQ(expandedTilde(""), "");
    EXPECT_EQ(expandedTilde("~no-such-user-here/x"), "~no-such-user-here/x");
    // This expects a system where root's home is /root; HOME plays no part when a user is named.
    EXPECT_EQ(expandedTilde("~root/x"), "/root/x");
}

// The caller owns the returned image and must release it.
CGImageRef bands() {
    // 4 x 2 RGBA: the top row red, the bottom row half-transparent blue.
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef c = CGBitmapContextCreate(nullptr, 4, 2, 8, 16, space,
                                           kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    CGColorSpaceRelease(space);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    // Quartz counts y from the bottom, so the rectangle at y = 1 is the top row, which comes first
    // in memory.
    CGContextFillRect(c, CGRectMake(0, 1, 4, 1));
    CGContextSetRGBFillColor(c, 0, 0, 1, 0.5);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 1));
    CGImageRef image = CGBitmapContextCreateImage(c);
    CGContextRelease(c);
    return image;
}

TEST(ImageUtils, BGRARedrawAndFlip) {
    CGImageRef image = bands();
    CGImageRef bgra = CGImageBGRACreate(image);
    ASSERT_NE(bgra, nullptr);
    // Four pixels of 4 bytes, with no row padding; the offset of 16 for the second row below
    // depends on it.
    EXPECT_EQ(CGImageGetBytesPerRow(bgra), 16u);
    CFDataRef px = CGImageCopyImagePixels(bgra);
    // The pointer reads into px and is valid only until px is released, so it is fetched anew for
    // each image.
    const UInt8* p = CFDataGetBytePtr(px);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{0, 0, 255, 255}));  // top: red as B G R A
    EXPECT_EQ(std::vector<int>(p + 16, p + 20),
              (std::vector<int>{128, 0, 0, 128}));  // bottom: premultiplied blue
    CFRelease(px);
    EXPECT_EQ(CGImageBGRACreate(nullptr), nullptr);

    // The flip starts from the RGBA image, not the BGRA one, so the bytes keep R G B A order.
    // Half-transparent blue is stored premultiplied as 0, 0, 128, 128.
    CGImageRef flipped = CGImageFlipCreate(image);
    px = CGImageCopyImagePixels(flipped);
    p = CFDataGetBytePtr(px);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{0, 0, 128, 128}));  // R G B A: blue on top now
    EXPECT_EQ(std::vector<int>(p + 16, p + 20), (std::vector<int>{255, 0, 0, 255}));
    CFRelease(px);
    CGImageRef white = CGImageCreateWhiteBackground(3, 2);
    px = CGImageCopyImagePixels(white);
    p = CFDataGetBytePtr(px);
    // Whatever the function's name suggests, the first pixel is expected to be 64, 0, 128, 128 and
    // not four times 255.
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{64, 0, 128, 128}));
    CFRelease(px);
    for (CGImageRef i : {image, bgra, flipped, white}) CGImageRelease(i);
}

TEST(ImageUtils, SaveAndLoad) {
    EXPECT_EQ(CGImageCreateFromPath((vorn::testing::root() + "/missing.png").c_str()), nullptr);
    EXPECT_EQ(CGImageCreateFromPath(nullptr), nullptr);
    CGImageRef image = bands();
    const std::string png = vorn::testing::root() + "/one.png", tiff = vorn::testing::root() + "/pages.tiff";
    CGImageSave(image, png.c_str());
    CGImageRef loaded = CGImageCreateFromPath(png.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(CGImageGetWidth(loaded), 4u);
    EXPECT_EQ(CGImageGetHeight(loaded), 2u);

    CGImageRef other = CGImageCreateWhiteBackground(5, 3);
    // These callbacks make the array retain its pages, so it holds references of its own besides
    // the ones released at the end.
    CFMutableArrayRef pages = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (CGImageRef page : {image, other, loaded}) CFArrayAppendValue(pages, page);
    CGImagesSave(pages, tiff.c_str());
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(tiff.data()), static_cast<CFIndex>(tiff.size()), false);
    CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(CGImageSourceGetCount(source), 3u);
    // The 5-pixel page sits between two 4-pixel ones, so a changed page order or a repeated first
    // page would show.
    const size_t widths[] = {4, 5, 4};
    for (size_t i = 0; i < 3; ++i) {
        CGImageRef page = CGImageSourceCreateImageAtIndex(source, i, nullptr);
        EXPECT_EQ(CGImageGetWidth(page), widths[i]) << i;
        CGImageRelease(page);
    }
    CFRelease(source);
    CFRelease(url);
    // A folder that does not exist: the failure line, no file.
    testing::internal::CaptureStderr();
    CGImagesSave(pages, (vorn::testing::root() + "/none/x.tiff").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to write image to destination\n");
    CFRelease(pages);
    for (CGImageRef i : {image, loaded, other}) CGImageRelease(i);
}

// The dictionary helpers over the host's vars.
class DictionaryTest : public ::testing::Test {
protected:
    // bootstrap() looks up the interfaces behind the g_ pointers used below, so it has to succeed
    // before any dictionary call.
    void SetUp() override { ASSERT_TRUE(bootstrap(plugin_host::PluginHost::interfaces())); }
    plugin_host::PluginHost host;
};

TEST_F(DictionaryTest, Values) {
    PP_Var dict = g_dictionary_interface->Create();
    PPB_DictionaryAddValue(dict, "int", 5u);
    PPB_DictionaryAddValue(dict, "double", 2.9);
    PPB_DictionaryAddValue(dict, "negative", -2.9);
    // Neither 1e300 nor NaN fits an int, and a plain C++ cast of either is undefined. The helper
    // has to clamp the first to INT32_MAX and turn the second into 0.
    PPB_DictionaryAddValue(dict, "huge", 1e300);
    PPB_DictionaryAddValue(dict, "nan", std::nan(""));
    PPB_DictionaryAddValue(dict, "text", "hello");
    PPB_DictionaryAddValue(dict, "empty", "");
    // The boolean goes in through the raw interface, with a key var whose reference the test drops
    // itself after Set().
    PP_Var key = g_var_interface->VarFromUtf8("yes", 3);
    g_dictionary_interface->Set(dict, key, PP_MakeBool(PP_TRUE));
    g_var_interface->Release(key);

    // Doubles are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Text and missing keys both
    // read as 0, which a caller can't tell from a stored 0.
    const std::pair<const char*, int> ints[] = {{"int", 5},          {"double", 2}, {"negative", -2},
                                                {"huge", INT32_MAX}, {"nan", 0},    {"text", 0},
                                                {"yes", 1},          {"missing", 0}};
    for (auto c : ints) EXPECT_EQ(PPB_DictionaryGetIntValue(dict, c.first), c.second) << c.first;

    // The copy is the caller's to free(). Empty strings, numbers and missing keys all give null,
    // so a non-null result has at least one character.
    char* text = PPB_DictionaryCopyValue(dict, "text");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    std::free(text);
    EXPECT_EQ(PPB_DictionaryCopyValue(dict, "empty"), nullptr);
    EXPECT_EQ(PPB_DictionaryCopyValue(dict, "int"), nullptr);
    EXPECT_EQ(PPB_DictionaryCopyValue(dict, "missing"), nullptr);
    g_var_interface->Release(dict);
}

}  // namespace

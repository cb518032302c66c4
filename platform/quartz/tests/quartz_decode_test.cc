// What decoding costs: an image is decoded only when it is asked for, a
// thumbnail costs memory for its own size whatever the file declares, and
// the images of one source share one pixel budget. The fixtures are large
// pictures written row by row (so that making them costs little memory).

// clang-format off
#include <stdio.h>  // jpeglib.h uses FILE without including it
#include <jpeglib.h>
// clang-format on
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CoreFoundation/CoreFoundation.h"
#include "quartz/ImageIO.h"
#include "testing/process_memory.h"
#include "testing/test_root.h"

namespace {

constexpr size_t kMiB = 1u << 20;
// One colour for every fixture: R G B.
constexpr uint8_t kRed = 40, kGreen = 80, kBlue = 160;

using RowWriter = std::function<void(const uint8_t* rgb)>;

std::string fixturePath(const std::string& name) { return vorn::testing::root() + "/" + name; }

// A PNG of w x h in the fixture colour, one row at a time.
std::string writePng(const std::string& name, uint32_t w, uint32_t h) {
    const std::string path = fixturePath(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(w * 3);
    for (uint32_t x = 0; x < w; ++x) row[x * 3] = kRed, row[x * 3 + 1] = kGreen, row[x * 3 + 2] = kBlue;
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
}

// A JPEG of w x h in the fixture colour, one row at a time.
std::string writeJpeg(const std::string& name, uint32_t w, uint32_t h) {
    const std::string path = fixturePath(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = w, info.image_height = h, info.input_components = 3, info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(w * 3);
    for (uint32_t x = 0; x < w; ++x) row[x * 3] = kRed, row[x * 3 + 1] = kGreen, row[x * 3 + 2] = kBlue;
    while (info.next_scanline < h) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return path;
}

// A TIFF of `pages` pages of w x h R G B A (alpha associated), each one
// deflate strip of the whole page: small on disk, large decoded.
std::string writeTiff(const std::string& name, uint32_t w, uint32_t h, int pages) {
    // The strip, compressed once, row by row.
    std::vector<uint8_t> row(w * 4), strip;
    for (uint32_t x = 0; x < w; ++x)
        row[x * 4] = kRed, row[x * 4 + 1] = kGreen, row[x * 4 + 2] = kBlue, row[x * 4 + 3] = 255;
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<uint8_t> chunk(1 << 16);
    for (uint32_t y = 0; y <= h; ++y) {
        z.next_in = row.data();
        z.avail_in = y < h ? static_cast<uInt>(row.size()) : 0;
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            strip.insert(strip.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const std::string path = fixturePath(name);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return path;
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
    const std::string small = writeJpeg("small.jpg", 16, 16);
    std::string bytes = vorn::testing::readFile(small);
    // The frame header (SOF0): FF C0, length, precision, then height and width.
    const size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    const auto put16 = [&](size_t at, unsigned v) {
        bytes[at] = static_cast<char>(v >> 8);
        bytes[at + 1] = static_cast<char>(v & 0xFF);
    };
    put16(sof + 5, 5124);
    put16(sof + 7, 11008);
    const std::string path = vorn::testing::writeFile("declared.jpg", bytes);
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

// Pictures the peer names ('bgim', 'laim', 'cuim'), into the bundle in the
// host: decoded for the view that shows them, refused beyond what it can
// show, and applied in the order of the commands around them.

// clang-format off
#include <stdio.h>  // jpeglib.h uses FILE without including it
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <filesystem>

#include "plugins/whiteboard/tests/HostFixture.h"
#include "plugins/whiteboard/tests/PixelReader.h"
#include "quartz/ImageIO.h"
#include "testing/process_memory.h"

namespace whiteboard_test {
namespace {

constexpr size_t kMiB = 1u << 20;
constexpr uint32_t kWhite = 0xffffffff;

// A PNG of w x h in one colour (R G B), written one row at a time.
std::string writeSolidPng(const std::string& name, uint32_t w, uint32_t h, uint32_t rgb) {
    const std::string path = vorn::testing::root() + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(w * 3);
    for (uint32_t x = 0; x < w; ++x)
        row[x * 3] = uint8_t(rgb >> 16), row[x * 3 + 1] = uint8_t(rgb >> 8), row[x * 3 + 2] = uint8_t(rgb);
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
}

// A TIFF of `pages` pages of w x h in one colour (R G B A), each page one
// deflate strip of the whole page: a few KiB on disk, 16 MiB a page decoded.
std::string writeSolidTiff(const std::string& name, uint32_t w, uint32_t h, int pages, uint32_t rgb) {
    std::vector<uint8_t> row(w * 4), strip(1 << 20);
    for (uint32_t x = 0; x < w; ++x)
        row[x * 4] = uint8_t(rgb >> 16), row[x * 4 + 1] = uint8_t(rgb >> 8), row[x * 4 + 2] = uint8_t(rgb),
                row[x * 4 + 3] = 255;
    z_stream z{};
    deflateInit(&z, 9);
    z.next_out = strip.data();
    z.avail_out = static_cast<uInt>(strip.size());
    for (uint32_t y = 0; y < h; ++y) {
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row.size());
        deflate(&z, y + 1 < h ? Z_NO_FLUSH : Z_FINISH);
    }
    strip.resize(strip.size() - z.avail_out);
    deflateEnd(&z);
    const std::string path = vorn::testing::root() + "/" + name;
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

// A JPEG of a few hundred bytes whose header declares 11008 x 5124 pixels:
// a 16 x 16 picture with its frame header's size changed.
std::string writeDeclaredJpeg() {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 16, info.image_height = 16, info.input_components = 3, info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(16 * 3, 200);
    while (info.next_scanline < 16) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    const size_t sof = bytes.find("\xFF\xC0");  // then length, precision, height, width
    bytes[sof + 5] = char(5124 >> 8), bytes[sof + 6] = char(5124 & 0xFF);
    bytes[sof + 7] = char(11008 >> 8), bytes[sof + 8] = char(11008 & 0xFF);
    return vorn::testing::writeFile("declared.jpg", bytes);
}

class WhiteboardPicturesTest : public WhiteboardHostTest {
protected:
    // Everything the bundle's plug-in log files hold.
    std::string logText() {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(home + "/Library/Logs/Fenwrel", ec))
            all += vorn::testing::readFile(entry.path().string());
        return all;
    }
    void mouseEnter() {
        mouse(PP_INPUTEVENT_TYPE_MOUSEENTER, 10, 10, false);
        mouse(PP_INPUTEVENT_TYPE_MOUSELEAVE, 10, 10, false);
    }
};

// A view of 200 x 100. The declared 11008 x 5124 JPEG (225 MiB decoded)
// is too large a cursor and is refused; as a background, JPEG's own
// reduction brings it to the view's size at little cost. Of a TIFF of eight
// 2048 x 2048 pages (16 MiB each), the first alone is decoded, reduced to
// the view. A 4096 x 4096 PNG would take 16 M pixels to reach 200 x 200:
// refused as a background, as is a laser picture larger than the view.
TEST_F(WhiteboardPicturesTest, PicturesAreDecodedForTheView) {
    open("wb-pictures", 200, 100);
    const std::string declared = writeDeclaredJpeg();
    const std::string large = writeSolidPng("large.png", 4096, 4096, 0x102030);
    const std::string red = writeSolidPng("red.png", 4, 4, 0xff0000);
    const std::string wide = writeSolidPng("wide.png", 300, 20, 0x00ff00);
    const std::string pages = writeSolidTiff("pages.tiff", 2048, 2048, 8, 0x2040c0);
    send("addp", Payload().u32(1).bytes);
    send("refs", Payload().f64(200).f64(100).bytes);  // zoom 1
    barrier();
    const size_t before = vorn::testing::peakResidentBytes();

    send("cuim", Payload().text(red).bytes);
    barrier();
    mouseEnter();
    EXPECT_EQ(host->lastCursorType(instance),
              PP_MOUSECURSOR_TYPE_POINTER);  // applied at the enter, then left
    mouse(PP_INPUTEVENT_TYPE_MOUSEENTER, 10, 10, false);
    EXPECT_EQ(host->lastCursorType(instance), PP_MOUSECURSOR_TYPE_CUSTOM);
    send("cuim", Payload().text(declared).bytes);
    barrier();
    mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, 12, 10, false);
    EXPECT_EQ(host->lastCursorType(instance), PP_MOUSECURSOR_TYPE_CUSTOM);  // cursor type of the last call
    mouse(PP_INPUTEVENT_TYPE_MOUSELEAVE, 10, 10, false);
    mouse(PP_INPUTEVENT_TYPE_MOUSEENTER, 10, 10, false);
    EXPECT_EQ(host->lastCursorType(instance), PP_MOUSECURSOR_TYPE_POINTER);  // switched off: nothing applied

    send("bgim", Payload().text(declared).bytes);
    barrier();
    EXPECT_NE(pixel(100, 50), kWhite);  // the declared picture's grey
    send("bgim", Payload().text(pages).bytes);
    barrier();
    EXPECT_EQ(pixel(100, 50), 0x2040c0ffu);
    send("bgim", Payload().text(large).bytes);
    barrier();
    EXPECT_EQ(pixel(100, 50), kWhite);  // refused: no background

    send("laim", Payload().text(wide).bytes);
    send("lasi", Payload().f64(100).f64(50).bytes);
    barrier();
    EXPECT_EQ(pixel(100, 50), kWhite);  // the laser has no picture

    const std::string log = logText();
    EXPECT_NE(log.find("Picture refused for the cursor: 11008 x 5124 pixels for a view of 200 x 100"),
              std::string::npos);
    EXPECT_NE(log.find("Picture refused for the background: 4096 x 4096 pixels"), std::string::npos);
    EXPECT_NE(log.find("Picture refused for the laser: 300 x 20 pixels"), std::string::npos);
    // Decoding the declared JPEG whole takes 225 MiB, the TIFF's pages 128 MiB, the PNG 64 MiB.
    EXPECT_LT(vorn::testing::peakResidentBytes() - before, 48 * kMiB);
}

// A background is given to the page active when 'bgim' arrives, even while
// later commands switch pages during its decoding; pages added after it
// take it.
TEST_F(WhiteboardPicturesTest, ABackgroundTakesItsPlaceInTheCommandOrder) {
    open("wb-order", 100, 100);
    const std::string red = writeSolidPng("red.png", 1024, 1024, 0xff0000);
    send("addp", Payload().u32(1).bytes);
    send("addp", Payload().u32(2).bytes);
    send("bgim", Payload().text(red).bytes);
    send("swtp", Payload().u32(2).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), kWhite);
    send("addp", Payload().u32(3).bytes);
    send("swtp", Payload().u32(1).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), 0xff0000ffu);
    send("swtp", Payload().u32(3).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), 0xff0000ffu);
}

}  // namespace
}  // namespace whiteboard_test

#include "testing/image_fixtures.h"

#include <jpeglib.h>
#include <png.h>
#include <stdio.h>  // jpeglib.h uses FILE without including it
#include <tiffio.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "testing/test_root.h"

namespace vorn::testing {

namespace {

std::vector<uint8_t> solidRow(uint32_t w, int channels, uint32_t rgb) {
    std::vector<uint8_t> row(static_cast<size_t>(w) * channels, 255);
    for (size_t x = 0; x < w; ++x) {
        row[x * channels] = uint8_t(rgb >> 16);
        row[x * channels + 1] = uint8_t(rgb >> 8);
        row[x * channels + 2] = uint8_t(rgb);
    }
    return row;
}

// Compresses `lines` of rows of `row`, at quality 90, into `info`'s destination.
void compressJpeg(jpeg_compress_struct& info, uint32_t w, uint32_t h, const std::vector<uint8_t>& row) {
    info.image_width = w, info.image_height = h, info.input_components = 3, info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < h) {
        JSAMPROW rows[1] = {const_cast<uint8_t*>(row.data())};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
}

}  // namespace

std::string writeSolidPng(const std::string& path, uint32_t w, uint32_t h, uint32_t rgb) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::vector<uint8_t> row = solidRow(w, 3, rgb);
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
}

std::string writeSolidJpeg(const std::string& path, uint32_t w, uint32_t h, uint32_t rgb) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "";
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    compressJpeg(info, w, h, solidRow(w, 3, rgb));
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return path;
}

std::string writeSolidTiff(const std::string& path, uint32_t w, uint32_t h, int pages, uint32_t rgb) {
    // The strip, compressed once, row by row.
    const std::vector<uint8_t> row = solidRow(w, 4, rgb);
    std::vector<uint8_t> strip, chunk(1 << 16);
    z_stream z{};
    deflateInit(&z, 9);
    for (uint32_t y = 0; y <= h; ++y) {
        z.next_in = const_cast<uint8_t*>(row.data());
        z.avail_in = y < h ? static_cast<uInt>(row.size()) : 0;
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            strip.insert(strip.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return "";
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

std::string writeJpegDeclaring(const std::string& path, uint16_t w, uint16_t h) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    compressJpeg(info, 16, 16, solidRow(16, 3, 0xc8c8c8));
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    // The frame header (SOF0): FF C0, length, precision, then height and width.
    const size_t sof = bytes.find("\xFF\xC0");
    if (sof == std::string::npos || sof + 9 > bytes.size()) return "";
    bytes[sof + 5] = char(h >> 8), bytes[sof + 6] = char(h & 0xFF);
    bytes[sof + 7] = char(w >> 8), bytes[sof + 8] = char(w & 0xFF);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "";
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written ? path : "";
}

}  // namespace vorn::testing

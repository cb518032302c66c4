// Image sources and destinations over libpng, libjpeg and libtiff.
//
// A source reads its bytes and the headers it needs to count its images
// when it is made; each image is decoded only when it is asked for, row by
// row into its final size, so that a reduced image (a thumbnail) costs
// memory for what it holds and not for what the file declares.

// clang-format off
#include <stdio.h>  // jpeglib.h uses FILE without including it
#include <jpeglib.h>
// clang-format on
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cg_objects.h"
#include "quartz/ImageIO.h"

const CFStringRef kCGImagePropertyPixelWidth = CFSTR("PixelWidth");
const CFStringRef kCGImagePropertyPixelHeight = CFSTR("PixelHeight");
// Options read by CGImageSourceCreateThumbnailAtIndex: the size must be a CFNumber, the two flags
// below CFBooleans. Either flag has the same effect here.
const CFStringRef kCGImageSourceThumbnailMaxPixelSize = CFSTR("kCGImageSourceThumbnailMaxPixelSize");
const CFStringRef kCGImageSourceCreateThumbnailFromImageAlways =
    CFSTR("kCGImageSourceCreateThumbnailFromImageAlways");
const CFStringRef kCGImageSourceCreateThumbnailFromImageIfAbsent =
    CFSTR("kCGImageSourceCreateThumbnailFromImageIfAbsent");

namespace {

// 512 MiB, checked by readFile before it allocates the buffer.
constexpr size_t kMaxFileBytes = 512u << 20;
// Limits each side of a picture, and also caps the thumbnail size taken from options.
constexpr size_t kMaxSide = 16384;
// 256 MiB, or 67108864 pixels of 4 bytes: 8192 x 8192 just fits. It limits a single picture in
// sizeAllowed and the running total of a source in decode.
constexpr size_t kMaxPixelBytes = 256u << 20;
// The bytes lie in memory as B G R A, the order RowScaler keeps and the readers produce for it.
constexpr CGBitmapInfo kBGRAPremul = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

enum class Format { PNG, JPEG, TIFF };

struct PixelSize {
    size_t width = 0, height = 0;
    size_t pixels() const { return width * height; }
};

// The sides are tested before the product, so w * h * 4 is at most 2^30 when it is computed and
// cannot overflow.
bool sizeAllowed(size_t w, size_t h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h * 4 <= kMaxPixelBytes;
}

// The size whose larger side is at most `maxPixelSize` (0: no limit), in
// proportion; never larger than `full`, never below one pixel.
PixelSize fitted(PixelSize full, size_t maxPixelSize) {
    const size_t larger = std::max(full.width, full.height);
    if (maxPixelSize == 0 || larger <= maxPixelSize) return full;
    // For 4000 x 3000 with a limit of 100 the scale is 0.025 and the result 100 x 75. For 10000 x
    // 10 the short side would round from 0.1 to 0, and the clamp below lifts it to 1.
    const double scale = static_cast<double>(maxPixelSize) / static_cast<double>(larger);
    auto side = [&](size_t v) {
        return std::clamp<size_t>(static_cast<size_t>(std::lround(static_cast<double>(v) * scale)), 1, v);
    };
    return PixelSize{side(full.width), side(full.height)};
}

// Takes the rows of a picture in order, premultiplied B G R A, and keeps
// them reduced to the output size by averaging each output pixel's box of
// input pixels. Holds one output row of sums besides the output.
class RowScaler {
public:
    // `out` must not exceed `in` on either side, or some output pixels would have no input and
    // emit would divide by zero. The pixel vector is held by reference and must outlive the
    // scaler.
    RowScaler(PixelSize in, PixelSize out, std::vector<uint8_t>& pixels)
        : m_in(in), m_out(out), m_pixels(pixels), m_column(in.width), m_columns(out.width, 0) {
        m_pixels.assign(out.pixels() * 4, 0);
        for (size_t x = 0; x < in.width; ++x) {
            // Spreads the input columns over the output in whole steps: 5 columns onto 2 map to 0
            // 0 0 1 1, giving counts of 3 and 2.
            m_column[x] = x * out.width / in.width;
            ++m_columns[m_column[x]];
        }
        // Sums are needed only when reducing; at equal size rows are copied straight through.
        if (!same()) m_sums.assign(out.width * 4, 0);
    }

    // Must be called once per input row, from the top down. Rows beyond the input height are
    // ignored.
    void addRow(const uint8_t* bgra) {
        if (m_row >= m_in.height) return;
        // The same mapping as for columns, so 5 rows onto 2 also go 0 0 0 1 1.
        const size_t target = m_row * m_out.height / m_in.height;
        ++m_row;
        if (same()) {
            std::memcpy(&m_pixels[target * m_out.width * 4], bgra, m_out.width * 4);
            return;
        }
        // A new target means the previous output row has all its input, so it is written before
        // its sums are reused.
        if (target != m_target && m_rows > 0) emit();
        m_target = target;
        for (size_t x = 0; x < m_in.width; ++x) {
            uint64_t* sum = &m_sums[m_column[x] * 4];
            for (int c = 0; c < 4; ++c) sum[c] += bgra[x * 4 + c];
        }
        ++m_rows;
        // No later row will trigger the write for the last output row, so it is done here.
        if (m_row == m_in.height) emit();
    }

private:
    bool same() const { return m_in.width == m_out.width && m_in.height == m_out.height; }
    // Divides each sum by the number of input pixels behind it, rounding to nearest: values 10, 11
    // and 11 sum to 32, and (32 + 1) / 3 = 11. Averaging premultiplied values keeps the colour of
    // transparent pixels from bleeding into their neighbours.
    void emit() {
        uint8_t* row = &m_pixels[m_target * m_out.width * 4];
        for (size_t x = 0; x < m_out.width; ++x) {
            const uint64_t n = m_columns[x] * m_rows;
            for (int c = 0; c < 4; ++c)
                row[x * 4 + c] = static_cast<uint8_t>((m_sums[x * 4 + c] + n / 2) / n);
        }
        // The sums must start from zero for the next output row.
        std::fill(m_sums.begin(), m_sums.end(), 0);
        m_rows = 0;
    }

    PixelSize m_in, m_out;
    std::vector<uint8_t>& m_pixels;
    std::vector<size_t> m_column;     // output column of each input column
    std::vector<uint64_t> m_columns;  // input columns in each output column
    // Four running totals per output pixel, for the row that m_target names; m_rows counts the
    // input rows already in them.
    std::vector<uint64_t> m_sums;
    size_t m_row = 0, m_target = 0, m_rows = 0;
};

// Works in place with rounding: a colour of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
// Alpha 0 turns the colour to zero, and opaque pixels are skipped since they would not change.
void premultiplyBGRA(uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        p[0] = static_cast<uint8_t>((p[0] * a + 127) / 255);
        p[1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
        p[2] = static_cast<uint8_t>((p[2] * a + 127) / 255);
    }
}

// --- PNG ---

struct PngInput {
    // Borrowed; the vector must outlive the decoder.
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

void pngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    // `at` never passes the end, so the subtraction cannot wrap. libpng expects exactly n bytes,
    // so a short file is an error and not a short read.
    if (in->bytes->size() - in->at < n) png_error(png, "truncated");
    std::memcpy(out, in->bytes->data() + in->at, n);
    in->at += n;
}
// libpng requires its error handler not to return; this jumps to the setjmp in readPNG.
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuiet(png_structp, png_const_charp) {}

// Reads the header; with `pixels`, decodes into `out` (reduced from the
// full size when it is smaller).
bool readPNG(const std::vector<uint8_t>& file, PixelSize& full, const PixelSize* out,
             std::vector<uint8_t>* pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    PngInput input{&file};
    // Everything a longjmp would skip lives outside this frame or is plain.
    std::vector<uint8_t> rows;
    std::vector<png_bytep> rowPointers;
    std::optional<RowScaler> scaler;
    // Errors raised by libpng or by the checks below come back here, so this is the one cleanup
    // path for failures after setup.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, pngRead);
    png_read_info(png, info);
    full = PixelSize{png_get_image_width(png, info), png_get_image_height(png, info)};
    // Raised as a libpng error to share the cleanup above, and done before any buffer is sized
    // from the header.
    if (!sizeAllowed(full.width, full.height)) png_error(png, "size");
    // Without a pixel vector only the size is wanted, and `out` is not used.
    if (pixels == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    // To 8-bit B G R A with straight alpha.
    const int type = png_get_color_type(png, info);
    // Expands palettes to RGB, low-depth grey to 8 bits and tRNS transparency to an alpha channel.
    png_set_expand(png);
    png_set_strip_16(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    // Adds an opaque fourth byte only where the file supplies no alpha, as a channel or through
    // tRNS; otherwise the expansion already yields four components.
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    // Must come before png_read_update_info. Returns 1 for a plain picture and 7 for an interlaced
    // one.
    const int passes = png_set_interlace_handling(png);
    // Applies the transformations to the info, so that the row size checked next is that of the
    // converted rows.
    png_read_update_info(png, info);
    // The buffers below are sized at four bytes per pixel, so any other row size would overrun or
    // misread them.
    if (png_get_rowbytes(png, info) != full.width * 4) png_error(png, "layout");
    scaler.emplace(full, *out, *pixels);
    if (passes > 1) {
        // Interlaced rows are complete only after the last pass: the whole picture first.
        rows.resize(full.pixels() * 4);
        rowPointers.resize(full.height);
        for (size_t y = 0; y < full.height; ++y) rowPointers[y] = &rows[y * full.width * 4];
        png_read_image(png, rowPointers.data());
        // Premultiplying waits until the rows are complete, because later passes still write into
        // them.
        for (size_t y = 0; y < full.height; ++y) {
            premultiplyBGRA(rowPointers[y], full.width);
            scaler->addRow(rowPointers[y]);
        }
    } else {
        // One row buffer is reused for the whole picture, as the scaler has finished with it when
        // addRow returns.
        rows.resize(full.width * 4);
        for (size_t y = 0; y < full.height; ++y) {
            png_read_row(png, rows.data(), nullptr);
            premultiplyBGRA(rows.data(), full.width);
            scaler->addRow(rows.data());
        }
    }
    // Chunks after the pixel data are not asked for, so the decode ends once the last row has been
    // read.
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// --- JPEG ---

struct JpegError {
    // Must stay the first member: jpegFail casts the jpeg_error_mgr pointer back to the whole
    // struct.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg requires error_exit not to return, so control goes to the setjmp in readJPEG.
void jpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

// As readPNG. The decoder itself reduces by up to eight on a side (it
// scales while it decodes), so a large declared size costs little work.
bool readJPEG(const std::vector<uint8_t>& file, PixelSize& full, const PixelSize* out,
              std::vector<uint8_t>* pixels) {
    jpeg_decompress_struct info;
    JpegError error;
    // The error manager has to be in place before jpeg_create_decompress, which can itself report
    // errors.
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegFail;
    error.mgr.output_message = jpegQuiet;
    std::vector<uint8_t> row, bgra;
    std::optional<RowScaler> scaler;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // The decoder reads straight from `file`, so the vector must stay unchanged until the decoder
    // is destroyed.
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    full = PixelSize{info.image_width, info.image_height};
    // Serves both a refused size and a header-only call; the return value tells them apart.
    if (!sizeAllowed(full.width, full.height) || pixels == nullptr) {
        jpeg_destroy_decompress(&info);
        return sizeAllowed(full.width, full.height);
    }
    // The decoder converts grey and YCbCr to RGB. It has no conversion from CMYK, so such a file
    // ends in the error path.
    info.out_color_space = JCS_RGB;
    // The smallest decoder scale (n / 8) that still covers the output size.
    for (unsigned n = 1; n <= 8; ++n) {
        // For 4000 x 3000 reduced to 1000 x 750, n = 1 gives 500 x 375, which is too small, and n
        // = 2 gives 1000 x 750 and stops the loop. RowScaler does whatever reduction is left.
        info.scale_num = n, info.scale_denom = 8;
        jpeg_calc_output_dimensions(&info);
        if (info.output_width >= out->width && info.output_height >= out->height) break;
    }
    jpeg_start_decompress(&info);
    const PixelSize decoded{info.output_width, info.output_height};
    // RowScaler can only reduce, and the loop below reads three bytes per pixel, so both
    // conditions must hold before going on.
    if (decoded.width < out->width || decoded.height < out->height || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    scaler.emplace(decoded, *out, *pixels);
    row.resize(decoded.width * 3);
    bgra.resize(decoded.width * 4);
    // jpeg_read_scanlines advances output_scanline, which ends the loop.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (size_t x = 0; x < decoded.width; ++x) {
            uint8_t* d = &bgra[x * 4];
            // JPEG has no alpha, so each pixel becomes opaque and needs no premultiplying.
            d[0] = row[x * 3 + 2], d[1] = row[x * 3 + 1], d[2] = row[x * 3], d[3] = 255;
        }
        scaler->addRow(bgra.data());
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// --- TIFF (libtiff over a byte vector) ---

struct TiffMemory {
    const std::vector<uint8_t>* bytes;
    toff_t at = 0;
};
// May return fewer bytes than asked, and 0 at or past the end, where a seek is allowed to leave
// the position.
tsize_t tiffRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* m = static_cast<TiffMemory*>(h);
    if (m->at >= m->bytes->size()) return 0;
    size_t n = std::min<size_t>(static_cast<size_t>(size), m->bytes->size() - m->at);
    std::memcpy(buf, m->bytes->data() + m->at, n);
    m->at += n;
    return static_cast<tsize_t>(n);
}
// The files are opened for reading only, so nothing is ever written.
tsize_t tiffWriteNone(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<TiffMemory*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->bytes->size();
    m->at = base + off;
    return m->at;
}
// The bytes belong to the caller, so there is nothing to close.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->bytes->size(); }
// Returning 0 says that no mapping is available, which leaves libtiff to use tiffRead.
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}
void tiffQuiet(const char*, const char*, va_list) {}

// The error handlers are global to libtiff, not tied to this file. `memory` is passed by address
// and must outlive the returned handle. The "m" in the mode turns off memory mapping.
TIFF* openTIFF(TiffMemory& memory) {
    TIFFSetErrorHandler(tiffQuiet);
    TIFFSetWarningHandler(tiffQuiet);
    return TIFFClientOpen("memory", "rm", &memory, tiffRead, tiffWriteNone, tiffSeek, tiffClose, tiffSize,
                          tiffMap, tiffUnmap);
}

// Counts the pages without decoding them; a file libtiff cannot open counts as 0, which makes
// sourceFromBytes reject it.
size_t countTIFF(const std::vector<uint8_t>& file) {
    TiffMemory memory{&file};
    TIFF* tif = openTIFF(memory);
    if (tif == nullptr) return 0;
    const size_t count = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    return count;
}

// 8-bit R G B or R G B A in strips, top row first, as this layer writes
// them; `associated` for premultiplied alpha.
bool scanlineLayout(TIFF* tif, uint16_t& samples, bool& associated) {
    uint16_t bits = 0, photometric = 0, planar = 0, orientation = 0, extraCount = 0;
    uint16_t* extra = nullptr;
    // The Defaulted calls supply the standard value when a tag is absent; photometric has no
    // default, so a file without it fails the test. A false result is no error: readTIFF then uses
    // the general reader.
    if (TIFFIsTiled(tif) || !TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) || bits != 8 ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_RGB ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) || (samples != 3 && samples != 4) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) || planar != PLANARCONFIG_CONTIG ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation) || orientation != ORIENTATION_TOPLEFT)
        return false;
    // With three samples there is no alpha, and `associated` keeps the caller's value.
    if (samples == 3) return true;
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) || extraCount != 1)
        return false;
    // Only alpha explicitly marked unassociated is premultiplied later; an unspecified fourth
    // sample is taken as already premultiplied.
    associated = extra[0] != EXTRASAMPLE_UNASSALPHA;
    return true;
}

// One row at a time, as the codec decodes it: a strip of any height is
// decoded once and never held whole.
bool readTIFFScanlines(TIFF* tif, PixelSize full, uint16_t samples, bool associated, PixelSize out,
                       std::vector<uint8_t>& pixels) {
    const tmsize_t size = TIFFScanlineSize(tif);
    // The loop reads full.width * samples bytes from each row, so a shorter scanline would be
    // overrun.
    if (size < 0 || static_cast<size_t>(size) < full.width * samples) return false;
    std::vector<uint8_t> row(static_cast<size_t>(size)), bgra(full.width * 4);
    RowScaler scaler(full, out, pixels);
    for (size_t y = 0; y < full.height; ++y) {
        // Rows are read strictly in order, because compressed strips cannot be entered at an
        // arbitrary row.
        if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
        for (size_t x = 0; x < full.width; ++x) {
            const uint8_t* s = &row[x * samples];
            uint8_t* d = &bgra[x * 4];
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = samples == 4 ? s[3] : 255;
        }
        if (samples == 4 && !associated) premultiplyBGRA(bgra.data(), full.width);
        scaler.addRow(bgra.data());
    }
    return true;
}

// As readPNG, for directory `index`. Other layouts than the one above go
// through libtiff's RGBA reader a strip (or a row of tiles) at a time, so
// that each is decoded once and only that much is held besides the output.
bool readTIFF(const std::vector<uint8_t>& file, size_t index, PixelSize& full, const PixelSize* out,
              std::vector<uint8_t>* pixels) {
    TiffMemory memory{&file};
    TIFF* tif = openTIFF(memory);
    if (tif == nullptr) return false;
    // The bound is tested before the cast: where tdir_t has 16 bits, index 65536 would otherwise
    // wrap to directory 0.
    bool ok = index <= 0xFFFF && TIFFSetDirectory(tif, static_cast<tdir_t>(index));
    uint32_t w = 0, h = 0;
    ok = ok && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    full = PixelSize{w, h};
    ok = ok && sizeAllowed(w, h);
    // A header-only call ends here too, with `ok` telling whether the directory exists and its
    // size is allowed.
    if (!ok || pixels == nullptr) {
        TIFFClose(tif);
        return ok;
    }
    uint16_t samples = 0;
    bool associated = false;
    if (scanlineLayout(tif, samples, associated)) {
        ok = readTIFFScanlines(tif, full, samples, associated, *out, *pixels);
        TIFFClose(tif);
        return ok;
    }
    // libtiff's RGBA functions expect a buffer of 1024 characters for their error text, which is
    // not used here.
    char message[1024];
    TIFFRGBAImage image;
    // The 0 asks libtiff to carry on past read errors in the pixel data instead of stopping at the
    // first.
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 0, message)) {
        TIFFClose(tif);
        return false;
    }
    // Makes the raster start with the top row, the order RowScaler needs.
    image.req_orientation = ORIENTATION_TOPLEFT;
    // The whole height is the fallback when the picture must be turned or no strip or tile height
    // is known.
    uint32_t chunk = h;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // Another orientation turns the whole picture: read it in one go.
    if (orientation == ORIENTATION_TOPLEFT) {
        // Chunks that match the strips or tile rows avoid decoding one of them twice. With a
        // height of 1000 and 64 rows per strip there are 16 chunks, the last of 40 rows. The
        // default rows per strip is a huge number meaning one strip, which the clamp cuts to h.
        uint32_t rows = 0;
        if (TIFFIsTiled(tif) ? TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows)
                             : TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows))
            chunk = std::clamp<uint32_t>(rows, 1, h);
    }
    RowScaler scaler(full, *out, *pixels);
    std::vector<uint32_t> raster(static_cast<size_t>(w) * chunk);
    for (uint32_t row = 0; ok && row < h; row += chunk) {
        const uint32_t n = std::min(chunk, h - row);
        // Tells the reader at which picture row this chunk begins.
        image.row_offset = static_cast<int>(row);
        image.col_offset = 0;
        ok = TIFFRGBAImageGet(&image, raster.data(), w, n) != 0;
        // Raster words hold R in the low byte: R G B A in memory, alpha associated.
        for (uint32_t y = 0; ok && y < n; ++y) {
            uint8_t* p = reinterpret_cast<uint8_t*>(&raster[static_cast<size_t>(y) * w]);
            // Swaps R and B in place to get the B G R A order the scaler takes.
            for (uint32_t x = 0; x < w; ++x, p += 4) std::swap(p[0], p[2]);
            scaler.addRow(reinterpret_cast<const uint8_t*>(&raster[static_cast<size_t>(y) * w]));
        }
    }
    TIFFRGBAImageEnd(&image);
    TIFFClose(tif);
    return ok;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Requiring a regular file makes st_size meaningful and keeps pipes and devices out; the limit
    // is applied before memory is reserved.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxFileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        // read may deliver less than asked, so it is repeated. An error or an early end leaves
        // `got` short, and the file is then refused.
        while (got < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == bytes.size();
    }
    close(fd);
    return ok;
}

std::string urlPath(CFURLRef url) {
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    // The text is copied into the string before the CFString that owns the characters is released.
    // A URL without a path gives an empty string.
    std::string text = path != nullptr ? CFStringGetCStringPtr(path, kCFStringEncodingUTF8) : "";
    if (path != nullptr) CFRelease(path);
    return text;
}

// A whole number from an options dictionary; 0 when absent or not positive.
size_t optionSize(CFDictionaryRef options, CFStringRef key) {
    const void* value = options != nullptr ? CFDictionaryGetValue(options, key) : nullptr;
    // Values of another type are treated as absent rather than converted.
    if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return 0;
    double number = 0;
    if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number) ||
        !std::isfinite(number) || number < 1)
        return 0;
    // The cap is applied before the cast, so a huge number cannot overflow it: 1e9 becomes 16384,
    // and 2.7 becomes 2.
    return static_cast<size_t>(std::min(number, static_cast<double>(kMaxSide)));
}

// Only a CFBoolean counts, so a number 1 is not taken as true.
bool optionTrue(CFDictionaryRef options, CFStringRef key) {
    const void* value = options != nullptr ? CFDictionaryGetValue(options, key) : nullptr;
    return value != nullptr && CFGetTypeID(value) == CFBooleanGetTypeID() &&
           CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

}  // namespace

// Keeps the encoded file for its whole life, because every read parses it again from the start;
// decoded pixels are not cached. After creation only decodedBytes changes, under the mutex, so
// decodes can run side by side.
struct CGImageSource : QuartzObject<kQuartzImageSource> {
    std::vector<uint8_t> bytes;
    Format format = Format::PNG;
    size_t count = 0;
    // Every image decoded from one source shares one budget of pixel bytes,
    // whichever of its images they are.
    std::mutex mutex;
    size_t decodedBytes = 0;

    // With null `out` and `pixels` this only fills in `full`. PNG and JPEG sources have a count of
    // 1, so the index test leaves them index 0 and they need no index argument.
    bool read(size_t index, PixelSize& full, const PixelSize* out, std::vector<uint8_t>* pixels) {
        if (index >= count) return false;
        switch (format) {
            case Format::PNG:
                return readPNG(bytes, full, out, pixels);
            case Format::JPEG:
                return readJPEG(bytes, full, out, pixels);
            case Format::TIFF:
                return readTIFF(bytes, index, full, out, pixels);
        }
        return false;
    }

    // The image at `index` with its larger side at most maxPixelSize (0: full size).
    CGImageRef decode(size_t index, size_t maxPixelSize) {
        // Reads twice: first the header for the full size, from which the output size and its cost
        // follow, then the pixels.
        PixelSize full;
        if (!read(index, full, nullptr, nullptr)) return nullptr;
        const PixelSize out = fitted(full, maxPixelSize);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // decodedBytes never exceeds the limit, so the subtraction cannot wrap. A 4000 x 3000
            // image costs 48000000 bytes: five fit into the 268435456 allowed, and a sixth is
            // refused.
            if (out.pixels() * 4 > kMaxPixelBytes - decodedBytes) return nullptr;
            // Charged before decoding, so that threads decoding at once cannot overrun the budget
            // together. The lock ends with this block and is not held during the decode.
            decodedBytes += out.pixels() * 4;
        }
        std::vector<uint8_t> pixels;
        if (!read(index, full, &out, &pixels)) return nullptr;
        return quartzMakeImage(std::move(pixels), out.width, out.height, out.width * 4, kBGRAPremul, 32);
    }
};

// Chooses the format from the leading bytes, not from a file name or type. Returns null when no
// signature matches or no image is counted.
static CGImageSourceRef sourceFromBytes(std::vector<uint8_t> bytes) {
    auto* source = new CGImageSource();
    source->bytes = std::move(bytes);
    // Refers to the stored bytes, since the parameter has been moved from.
    const std::vector<uint8_t>& b = source->bytes;
    PixelSize size;
    // png_sig_cmp returns 0 on a match.
    if (b.size() >= 8 && png_sig_cmp(b.data(), 0, 8) == 0) {
        source->format = Format::PNG;
        source->count = readPNG(b, size, nullptr, nullptr) ? 1 : 0;
    } else if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        source->format = Format::JPEG;
        source->count = readJPEG(b, size, nullptr, nullptr) ? 1 : 0;
    } else if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) {
        source->format = Format::TIFF;
        // Only the directories are counted; the size of each page is checked when that page is
        // read.
        source->count = countTIFF(b);
    }
    if (source->count == 0) {
        delete source;
        return nullptr;
    }
    return source;
}

CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef) {
    if (url == nullptr || CFGetTypeID(url) != CFURLGetTypeID()) return nullptr;
    std::vector<uint8_t> bytes;
    if (!readFile(urlPath(url), bytes)) return nullptr;
    return sourceFromBytes(std::move(bytes));
}

CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef) {
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) return nullptr;
    const UInt8* p = CFDataGetBytePtr(data);
    // Copies the bytes, so the source does not depend on the caller's data object.
    return sourceFromBytes(std::vector<uint8_t>(p, p + CFDataGetLength(data)));
}

size_t CGImageSourceGetCount(CGImageSourceRef source) {
    auto* s = quartzCast<CGImageSource>(source, kQuartzImageSource);
    return s == nullptr ? 0 : s->count;
}

// Returns a constant string that the caller does not own.
CFStringRef CGImageSourceGetType(CGImageSourceRef source) {
    auto* s = quartzCast<CGImageSource>(source, kQuartzImageSource);
    if (s == nullptr) return nullptr;
    switch (s->format) {
        case Format::PNG:
            return CFSTR("public.png");
        case Format::JPEG:
            return CFSTR("public.jpeg");
        case Format::TIFF:
            return CFSTR("public.tiff");
    }
    return nullptr;
}

// Reads the header again at each call and reports the full size, before any reduction. The caller
// releases the dictionary.
CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(CGImageSourceRef source, size_t index, CFDictionaryRef) {
    auto* s = quartzCast<CGImageSource>(source, kQuartzImageSource);
    PixelSize full;
    if (s == nullptr || !s->read(index, full, nullptr, nullptr)) return nullptr;
    const int64_t w = static_cast<int64_t>(full.width), h = static_cast<int64_t>(full.height);
    const void* keys[] = {kCGImagePropertyPixelWidth, kCGImagePropertyPixelHeight};
    const void* values[] = {CFNumberCreate(nullptr, kCFNumberSInt64Type, &w),
                            CFNumberCreate(nullptr, kCFNumberSInt64Type, &h)};
    CFDictionaryRef properties = CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks);
    // The dictionary's value callbacks retain the numbers, so the references from CFNumberCreate
    // are given back here.
    for (const void* value : values) CFRelease(value);
    return properties;
}

CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, size_t index, CFDictionaryRef) {
    auto* s = quartzCast<CGImageSource>(source, kQuartzImageSource);
    return s == nullptr ? nullptr : s->decode(index, 0);
}

CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef source, size_t index,
                                               CFDictionaryRef options) {
    auto* s = quartzCast<CGImageSource>(source, kQuartzImageSource);
    // Files carry no thumbnails of their own here: one is made from the image, when allowed.
    if (s == nullptr || !(optionTrue(options, kCGImageSourceCreateThumbnailFromImageAlways) ||
                          optionTrue(options, kCGImageSourceCreateThumbnailFromImageIfAbsent)))
        return nullptr;
    // Without a usable size option this passes 0, and the thumbnail has the full size.
    return s->decode(index, optionSize(options, kCGImageSourceThumbnailMaxPixelSize));
}

// --- Destinations ---

namespace {

// The image's pixels as R G B A rows in `layout`: straight alpha for PNG,
// premultiplied for TIFF, which stores associated alpha.
bool rgbaRows(CGImageRef image, PixelLayout layout, std::vector<uint8_t>& rgba, size_t& w, size_t& h) {
    // Going through the Cairo surface brings the different image layouts into one form before
    // writing. The surface belongs to the image and is not destroyed here.
    cairo_surface_t* s = quartzImageSurface(image);
    if (s == nullptr) return false;
    w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    rgba.resize(w * h * 4);
    const uint8_t* src = cairo_image_surface_get_data(s);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(s));
    // Cairo rows may carry padding, while the output is packed at w * 4 bytes.
    for (size_t y = 0; y < h; ++y) rowFromCairo(layout, src + y * stride, &rgba[y * w * 4], w);
    return true;
}

bool writePNG(const std::string& path, CGImageRef image) {
    std::vector<uint8_t> rgba;
    size_t w = 0, h = 0;
    if (!rgbaRows(image, PixelLayout::RGBAStraight, rgba, w, h)) return false;
    png_image png;
    // libpng's simplified interface expects a cleared structure with the version set before use.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(w);
    png.height = static_cast<png_uint_32>(h);
    png.format = PNG_FORMAT_RGBA;
    // The stride of 0 means tightly packed rows, which is how rgbaRows lays them out.
    const bool ok = png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

// One page of an open TIFF file: `page` of `pages`.
bool writeTIFFPage(TIFF* tif, CGImageRef image, size_t page, size_t pages) {
    std::vector<uint8_t> rgba;
    size_t w = 0, h = 0;
    if (!rgbaRows(image, PixelLayout::RGBAPremul, rgba, w, h)) return false;
    // Marks the fourth sample as premultiplied alpha, matching the layout requested above;
    // scanlineLayout relies on this mark when the file is read back.
    const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The default strip size is worked out from the row size, so the width, sample and planar tags
    // must already be set.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, pages > 1 ? FILETYPE_PAGE : 0);
    // Page numbers start at 0, and the total is the number of pages announced at creation.
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(pages));
    bool ok = true;
    for (size_t y = 0; ok && y < h; ++y)
        ok = TIFFWriteScanline(tif, &rgba[y * w * 4], static_cast<uint32_t>(y), 0) >= 0;
    // Finishes this page and begins an empty directory, which is why every page sets all its tags
    // anew.
    return ok && TIFFWriteDirectory(tif);
}

}  // namespace

// A TIFF destination writes each page into its temporary file as it is
// added, so that a document of many pages holds one page at a time; a PNG
// keeps its one image until the end.
struct CGImageDestination : QuartzObject<kQuartzImageDestination> {
    // Closes the TIFF before deleting its file. `temp` is empty after a successful finalize, so
    // only an abandoned file is removed.
    ~CGImageDestination() override {
        if (png != nullptr) CGImageRelease(png);
        if (tif != nullptr) TIFFClose(tif);
        if (!temp.empty()) unlink(temp.c_str());
    }
    std::string path;
    bool tiff = false;
    size_t capacity = 0;
    size_t added = 0;
    // Once set, no more pages are written and finalize returns false.
    bool failed = false;
    bool finalized = false;
    CGImageRef png = nullptr;
    std::string temp;  // the file being written, renamed over `path` when complete
    TIFF* tif = nullptr;

    // Written beside the target and renamed over it only when complete.
    bool openTemp() {
        // A name beside the target keeps both on one file system in the ordinary case, which
        // rename needs. mkstemp replaces the X characters in place, hence the writable,
        // null-terminated buffer.
        std::string name = path + ".XXXXXX";
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        const int fd = mkstemp(buffer.data());
        if (fd < 0) return false;
        // Only the name is needed, as the writers open the file again by path.
        close(fd);
        // Set only once the file exists, so the destructor never unlinks a name that was not
        // created.
        temp = buffer.data();
        return true;
    }
};

CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t count,
                                                      CFDictionaryRef) {
    const char* typeText = type != nullptr && CFGetTypeID(type) == CFStringGetTypeID()
                               ? CFStringGetCStringPtr(type, kCFStringEncodingUTF8)
                               : nullptr;
    if (url == nullptr || CFGetTypeID(url) != CFURLGetTypeID() || typeText == nullptr || count == 0)
        return nullptr;
    const std::string typeName = typeText;
    if (typeName != "public.png" && typeName != "public.tiff") return nullptr;
    auto* d = new CGImageDestination();
    d->path = urlPath(url);
    d->tiff = typeName == "public.tiff";
    // A PNG holds one image, whatever count was asked for.
    d->capacity = d->tiff ? count : 1;
    return d;
}

// Reports nothing to the caller: images past the capacity are dropped, and a write error shows
// only when finalize returns false.
void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image, CFDictionaryRef) {
    auto* d = quartzCast<CGImageDestination>(destination, kQuartzImageDestination);
    if (d == nullptr || quartzCast<CGImage>(image, kQuartzImage) == nullptr || d->finalized) return;
    if (d->added >= d->capacity) return;
    ++d->added;
    if (!d->tiff) {
        // Keeps a reference, so the caller may release the image before finalize; the destructor
        // gives it back.
        d->png = CGImageRetain(image);
        return;
    }
    if (d->failed) return;
    // The temporary file is made with the first page, so a destination that gets no image leaves
    // no file behind.
    if (d->tif == nullptr) {
        TIFFSetErrorHandler(tiffQuiet);
        TIFFSetWarningHandler(tiffQuiet);
        if (d->openTemp()) d->tif = TIFFOpen(d->temp.c_str(), "w");
    }
    // `added` has already been raised, so subtracting 1 gives the page number from 0.
    d->failed = d->tif == nullptr || !writeTIFFPage(d->tif, image, d->added - 1, d->capacity);
}

bool CGImageDestinationFinalize(CGImageDestinationRef destination) {
    auto* d = quartzCast<CGImageDestination>(destination, kQuartzImageDestination);
    if (d == nullptr || d->finalized || d->added == 0) return false;
    // Set before the work starts, so a failed finalize cannot be repeated and later images are
    // ignored.
    d->finalized = true;
    bool ok = !d->failed;
    if (d->tiff) {
        // Closing finishes the file, so it must come before the rename. The null below stops the
        // destructor from closing it again.
        if (d->tif != nullptr) TIFFClose(d->tif);
        d->tif = nullptr;
    } else {
        ok = d->openTemp() && writePNG(d->temp, d->png);
    }
    // On failure `temp` keeps its name and the destructor deletes the partial file; the target is
    // left as it was.
    if (!ok || rename(d->temp.c_str(), d->path.c_str()) != 0) return false;
    // The temporary name no longer exists after the rename, so the destructor must not unlink it.
    d->temp.clear();
    // mkstemp creates files that only the owner can read; this lets others read the result.
    chmod(d->path.c_str(), 0644);
    return true;
}

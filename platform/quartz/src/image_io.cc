// Image sources and destinations over libpng, libjpeg and libtiff.

// clang-format off
#include <stdio.h>  // jpeglib.h uses FILE without including it
#include <jpeglib.h>
// clang-format on
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cg_objects.h"
#include "quartz/ImageIO.h"

namespace {

constexpr size_t kMaxFileBytes = 512u << 20;
constexpr size_t kMaxSide = 16384;
constexpr size_t kMaxPixelBytes = 256u << 20;
constexpr CGBitmapInfo kBGRAPremul = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

bool sizeAllowed(size_t w, size_t h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h * 4 <= kMaxPixelBytes;
}

// One decoded page: B G R A premultiplied rows of 4 x width bytes.
struct Page {
    size_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

void premultiplyRGBAToBGRA(const uint8_t* rgba, uint8_t* bgra, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, rgba += 4, bgra += 4) {
        const unsigned a = rgba[3];
        bgra[0] = static_cast<uint8_t>((rgba[2] * a + 127) / 255);
        bgra[1] = static_cast<uint8_t>((rgba[1] * a + 127) / 255);
        bgra[2] = static_cast<uint8_t>((rgba[0] * a + 127) / 255);
        bgra[3] = static_cast<uint8_t>(a);
    }
}

bool decodePNG(const std::vector<uint8_t>& file, std::vector<Page>& pages) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    if (!sizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    Page page;
    page.width = image.width, page.height = image.height;
    page.bgra.resize(page.width * page.height * 4);
    premultiplyRGBAToBGRA(rgba.data(), page.bgra.data(), page.width * page.height);
    pages.push_back(std::move(page));
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

bool decodeJPEG(const std::vector<uint8_t>& file, std::vector<Page>& pages) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegFail;
    error.mgr.output_message = jpegQuiet;
    // Everything that must be freed after a longjmp lives outside this frame's locals.
    Page page;
    std::vector<uint8_t> row;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    if (!sizeAllowed(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    page.width = info.output_width, page.height = info.output_height;
    page.bgra.resize(page.width * page.height * 4);
    row.resize(page.width * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const size_t y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        uint8_t* d = &page.bgra[y * page.width * 4];
        for (size_t x = 0; x < page.width; ++x, d += 4)
            d[0] = row[x * 3 + 2], d[1] = row[x * 3 + 1], d[2] = row[x * 3], d[3] = 255;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    pages.push_back(std::move(page));
    return true;
}

// libtiff over a byte vector.
struct TiffMemory {
    const std::vector<uint8_t>* bytes;
    toff_t at = 0;
};
tsize_t tiffRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* m = static_cast<TiffMemory*>(h);
    if (m->at >= m->bytes->size()) return 0;
    size_t n = std::min<size_t>(static_cast<size_t>(size), m->bytes->size() - m->at);
    std::memcpy(buf, m->bytes->data() + m->at, n);
    m->at += n;
    return static_cast<tsize_t>(n);
}
tsize_t tiffWriteNone(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<TiffMemory*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->bytes->size();
    m->at = base + off;
    return m->at;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->bytes->size(); }
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}
void tiffQuiet(const char*, const char*, va_list) {}

bool decodeTIFF(const std::vector<uint8_t>& file, std::vector<Page>& pages) {
    TIFFSetErrorHandler(tiffQuiet);
    TIFFSetWarningHandler(tiffQuiet);
    TiffMemory memory{&file};
    TIFF* tif = TIFFClientOpen("memory", "rm", &memory, tiffRead, tiffWriteNone, tiffSeek, tiffClose,
                               tiffSize, tiffMap, tiffUnmap);
    if (tif == nullptr) return false;
    do {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        if (!sizeAllowed(w, h)) break;
        std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
        if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) break;
        Page page;
        page.width = w, page.height = h;
        page.bgra.resize(raster.size() * 4);
        // Raster words hold R in the low byte: R G B A in memory, alpha associated.
        const uint8_t* s = reinterpret_cast<const uint8_t*>(raster.data());
        uint8_t* d = page.bgra.data();
        for (size_t i = 0; i < raster.size(); ++i, s += 4, d += 4)
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return !pages.empty();
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxFileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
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
    std::string text = path != nullptr ? CFStringGetCStringPtr(path, kCFStringEncodingUTF8) : "";
    if (path != nullptr) CFRelease(path);
    return text;
}

}  // namespace

struct CGImageSource : QuartzObject<kQuartzImageSource> {
    std::vector<Page> pages;
};

static CGImageSourceRef sourceFromBytes(const std::vector<uint8_t>& bytes) {
    auto* source = new CGImageSource();
    bool ok = false;
    if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0)
        ok = decodePNG(bytes, source->pages);
    else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        ok = decodeJPEG(bytes, source->pages);
    else if (bytes.size() >= 4 &&
             ((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M')))
        ok = decodeTIFF(bytes, source->pages);
    if (!ok) {
        delete source;
        return nullptr;
    }
    return source;
}

CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef) {
    if (url == nullptr || CFGetTypeID(url) != CFURLGetTypeID()) return nullptr;
    std::vector<uint8_t> bytes;
    if (!readFile(urlPath(url), bytes)) return nullptr;
    return sourceFromBytes(bytes);
}

CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef) {
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) return nullptr;
    const UInt8* p = CFDataGetBytePtr(data);
    std::vector<uint8_t> bytes(p, p + CFDataGetLength(data));
    return sourceFromBytes(bytes);
}

size_t CGImageSourceGetCount(CGImageSourceRef source) {
    auto* s = quartzCast<CGImageSource>(source, kQuartzImageSource);
    return s == nullptr ? 0 : s->pages.size();
}

CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, size_t index, CFDictionaryRef) {
    auto* s = quartzCast<CGImageSource>(source, kQuartzImageSource);
    if (s == nullptr || index >= s->pages.size()) return nullptr;
    const Page& page = s->pages[index];
    return quartzMakeImage(page.bgra, page.width, page.height, page.width * 4, kBGRAPremul, 32);
}

// --- Destinations ---

namespace {

// The image's pixels as R G B A rows in `layout`: straight alpha for PNG,
// premultiplied for TIFF, which stores associated alpha.
bool rgbaRows(CGImageRef image, PixelLayout layout, std::vector<uint8_t>& rgba, size_t& w, size_t& h) {
    cairo_surface_t* s = quartzImageSurface(image);
    if (s == nullptr) return false;
    w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    rgba.resize(w * h * 4);
    const uint8_t* src = cairo_image_surface_get_data(s);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(s));
    for (size_t y = 0; y < h; ++y) rowFromCairo(layout, src + y * stride, &rgba[y * w * 4], w);
    return true;
}

bool writePNG(const std::string& path, const std::vector<CGImageRef>& images) {
    if (images.size() != 1) return false;
    std::vector<uint8_t> rgba;
    size_t w = 0, h = 0;
    if (!rgbaRows(images[0], PixelLayout::RGBAStraight, rgba, w, h)) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

bool writeTIFF(const std::string& path, const std::vector<CGImageRef>& images) {
    if (images.empty()) return false;
    TIFFSetErrorHandler(tiffQuiet);
    TIFFSetWarningHandler(tiffQuiet);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    bool ok = true;
    for (size_t page = 0; ok && page < images.size(); ++page) {
        std::vector<uint8_t> rgba;
        size_t w = 0, h = 0;
        if (!rgbaRows(images[page], PixelLayout::RGBAPremul, rgba, w, h)) {
            ok = false;
            break;
        }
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
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, images.size() > 1 ? FILETYPE_PAGE : 0);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page),
                     static_cast<uint16_t>(images.size()));
        for (size_t y = 0; ok && y < h; ++y)
            ok = TIFFWriteScanline(tif, &rgba[y * w * 4], static_cast<uint32_t>(y), 0) >= 0;
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

}  // namespace

struct CGImageDestination : QuartzObject<kQuartzImageDestination> {
    ~CGImageDestination() override {
        for (CGImageRef image : images) CGImageRelease(image);
    }
    std::string path;
    bool tiff = false;
    size_t capacity = 0;
    std::vector<CGImageRef> images;
    bool finalized = false;
};

CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t count,
                                                      CFDictionaryRef) {
    const char* typeText = type != nullptr && CFGetTypeID(type) == CFStringGetTypeID()
                               ? CFStringGetCStringPtr(type, kCFStringEncodingUTF8)
                               : nullptr;
    const std::string* t = nullptr;
    std::string typeName;
    if (typeText != nullptr) typeName = typeText, t = &typeName;
    if (url == nullptr || CFGetTypeID(url) != CFURLGetTypeID() || t == nullptr || count == 0) return nullptr;
    if (*t != "public.png" && *t != "public.tiff") return nullptr;
    auto* d = new CGImageDestination();
    d->path = urlPath(url);
    d->tiff = *t == "public.tiff";
    d->capacity = d->tiff ? count : 1;
    return d;
}

void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image, CFDictionaryRef) {
    auto* d = quartzCast<CGImageDestination>(destination, kQuartzImageDestination);
    if (d == nullptr || quartzCast<CGImage>(image, kQuartzImage) == nullptr || d->finalized) return;
    if (d->images.size() >= d->capacity) return;
    d->images.push_back(CGImageRetain(image));
}

bool CGImageDestinationFinalize(CGImageDestinationRef destination) {
    auto* d = quartzCast<CGImageDestination>(destination, kQuartzImageDestination);
    if (d == nullptr || d->finalized || d->images.empty()) return false;
    d->finalized = true;
    // Written beside the target and renamed over it only when complete.
    std::string temp = d->path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    close(fd);
    const bool ok = d->tiff ? writeTIFF(name.data(), d->images) : writePNG(name.data(), d->images);
    if (!ok || rename(name.data(), d->path.c_str()) != 0) {
        unlink(name.data());
        return false;
    }
    chmod(d->path.c_str(), 0644);
    return true;
}

/*
 * Turns a Core Graphics bitmap description into one PixelLayout value, then converts pixel rows
 * between that layout and Cairo's premultiplied B, G, R, A bytes. Both row functions keep no state
 * and switch on the layout, with shortcuts where a plain copy or a word-wise swap is enough.
 * Widths count pixels, not bytes, so padding at the end of a row is never touched. Unsupported has
 * a pixel size of 0; rowToCairo answers it with a zeroed row, while rowFromCairo writes nothing.
 */
#include "pixel_layout.h"

#include <cstring>

PixelLayout pixelLayoutOf(size_t bitsPerComponent, size_t bitsPerPixel, CGBitmapInfo info) {
    if (bitsPerComponent != 8) return PixelLayout::Unsupported;
    const uint32_t alpha = info & kCGBitmapAlphaInfoMask;
    const uint32_t order = info & kCGBitmapByteOrderMask;
    if (bitsPerPixel == 24) return alpha == kCGImageAlphaNone ? PixelLayout::RGB24 : PixelLayout::Unsupported;
    if (bitsPerPixel != 32) return PixelLayout::Unsupported;
    const bool little = order == kCGBitmapByteOrder32Little;
    // Default order counts as big: the bytes lie in memory as the alpha name reads, so
    // PremultipliedLast is R, G, B, A.
    const bool big = order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Big;
    // Little order reverses the four bytes of each word, so an alpha-first pixel is stored B, G,
    // R, A. Alpha-last would become A, B, G, R, which has no layout here and is refused.
    if (little) {
        switch (alpha) {
            case kCGImageAlphaPremultipliedFirst:
                return PixelLayout::BGRAPremul;
            case kCGImageAlphaNoneSkipFirst:
                return PixelLayout::BGRX;
            case kCGImageAlphaFirst:
                return PixelLayout::BGRAStraight;
            default:
                return PixelLayout::Unsupported;
        }
    }
    if (big) {
        switch (alpha) {
            case kCGImageAlphaPremultipliedLast:
                return PixelLayout::RGBAPremul;
            case kCGImageAlphaNoneSkipLast:
                return PixelLayout::RGBX;
            case kCGImageAlphaLast:
                return PixelLayout::RGBAStraight;
            case kCGImageAlphaPremultipliedFirst:
                return PixelLayout::ARGBPremul;
            case kCGImageAlphaNoneSkipFirst:
                return PixelLayout::XRGB;
            default:
                return PixelLayout::Unsupported;
        }
    }
    return PixelLayout::Unsupported;
}

size_t bytesPerPixel(PixelLayout layout) {
    return layout == PixelLayout::RGB24 ? 3 : layout == PixelLayout::Unsupported ? 0 : 4;
}

namespace {

// Adding 127 rounds to nearest: c = 201, a = 128 gives 25855 / 255 = 101, where plain truncation
// gives 100.
inline uint8_t premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }
inline uint8_t unpremultiply(uint8_t c, uint8_t a) {
    // Avoids dividing by zero; a fully transparent pixel has no colour left to recover.
    if (a == 0) return 0;
    unsigned v = (c * 255u + a / 2) / a;
    // A colour above its alpha is not valid premultiplied data, yet may arrive: c = 200, a = 100
    // gives 510, which the cast alone would wrap to 254.
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

void rowToCairo(PixelLayout layout, const uint8_t* s, uint8_t* d, size_t width) {
    switch (layout) {
        case PixelLayout::BGRAPremul:
            std::memcpy(d, s, width * 4);
            return;
        case PixelLayout::Unsupported:
            std::memset(d, 0, width * 4);
            return;
        default:
            break;
    }
    // Only d steps here, by Cairo's 4 bytes; each case moves s itself because RGB24 takes 3.
    for (size_t i = 0; i < width; ++i, d += 4) {
        uint8_t r, g, b, a;
        switch (layout) {
            case PixelLayout::BGRX:
                b = s[0], g = s[1], r = s[2], a = 255, s += 4;
                break;
            case PixelLayout::BGRAStraight:
                // Alpha must be read first, since the three products use it; the comma operator
                // guarantees that order.
                a = s[3], b = premultiply(s[0], a), g = premultiply(s[1], a), r = premultiply(s[2], a),
                s += 4;
                break;
            case PixelLayout::RGBAPremul:
                r = s[0], g = s[1], b = s[2], a = s[3], s += 4;
                break;
            case PixelLayout::RGBX:
                r = s[0], g = s[1], b = s[2], a = 255, s += 4;
                break;
            case PixelLayout::RGBAStraight:
                a = s[3], r = premultiply(s[0], a), g = premultiply(s[1], a), b = premultiply(s[2], a),
                s += 4;
                break;
            case PixelLayout::ARGBPremul:
                a = s[0], r = s[1], g = s[2], b = s[3], s += 4;
                break;
            case PixelLayout::XRGB:
                a = 255, r = s[1], g = s[2], b = s[3], s += 4;
                break;
            case PixelLayout::RGB24:
                r = s[0], g = s[1], b = s[2], a = 255, s += 3;
                break;
            default:
                r = g = b = a = 0;
                break;
        }
        d[0] = b, d[1] = g, d[2] = r, d[3] = a;
    }
}

void rowFromCairo(PixelLayout layout, const uint8_t* s, uint8_t* d, size_t width) {
    if (layout == PixelLayout::BGRAPremul) {
        std::memcpy(d, s, width * 4);
        return;
    }
    if (layout == PixelLayout::RGBAPremul) {
        // B and R trade places; a whole-word loop the compiler vectorises
        // (snapshots of page bitmaps take this path for every pixel).
        for (size_t i = 0; i < width; ++i) {
            uint32_t v;
            std::memcpy(&v, s + i * 4, 4);
            // G and A stay in place while B and R swap. On little-endian, bytes 10 20 30 FF load
            // as 0xFF302010 and become 0xFF102030, stored as 30 20 10 FF.
            v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
            std::memcpy(d + i * 4, &v, 4);
        }
        return;
    }
    for (size_t i = 0; i < width; ++i, s += 4) {
        const uint8_t b = s[0], g = s[1], r = s[2], a = s[3];
        switch (layout) {
            case PixelLayout::BGRX:
                // Alpha is dropped but the colours stay premultiplied, so a translucent pixel
                // comes out as if painted over black.
                d[0] = b, d[1] = g, d[2] = r, d[3] = 255, d += 4;
                break;
            case PixelLayout::BGRAStraight:
                // Low alpha loses precision: a straight 200 at alpha 1 was premultiplied to 1 and
                // returns as 255.
                d[0] = unpremultiply(b, a), d[1] = unpremultiply(g, a), d[2] = unpremultiply(r, a), d[3] = a,
                d += 4;
                break;
            case PixelLayout::RGBAPremul:
                d[0] = r, d[1] = g, d[2] = b, d[3] = a, d += 4;
                break;
            case PixelLayout::RGBX:
                d[0] = r, d[1] = g, d[2] = b, d[3] = 255, d += 4;
                break;
            case PixelLayout::RGBAStraight:
                d[0] = unpremultiply(r, a), d[1] = unpremultiply(g, a), d[2] = unpremultiply(b, a), d[3] = a,
                d += 4;
                break;
            case PixelLayout::ARGBPremul:
                d[0] = a, d[1] = r, d[2] = g, d[3] = b, d += 4;
                break;
            case PixelLayout::XRGB:
                d[0] = 255, d[1] = r, d[2] = g, d[3] = b, d += 4;
                break;
            case PixelLayout::RGB24:
                // Output advances 3 bytes per pixel while the loop header still moves the source
                // by 4.
                d[0] = r, d[1] = g, d[2] = b, d += 3;
                break;
            default:
                break;
        }
    }
}

#include "scale/scale_geometry.h"

#include "scale/pixel_layout.h"

namespace hox_scale {
namespace {

// Offsets of the pixel (x, y) in an I420 frame of the given width.
void i420Offsets(int32_t width, int32_t x, int32_t y, ptrdiff_t offset[4]) {
    const ptrdiff_t chromaWidth = (width + 1) / 2;
    offset[0] = static_cast<ptrdiff_t>(width) * y + x;
    offset[1] = offset[2] = (x >> 1) + chromaWidth * (y >> 1);
}

}  // namespace

bool computeGeometry(const HOXScaleParam& param, ScaleGeometry* g) {
    const int32_t w = param.srcWidth, h = param.srcHeight;
    const int32_t dw = param.dstWidth, dh = param.dstHeight;
    *g = ScaleGeometry{w, h, dw, dh, {0, 0, 0, 0}, {0, 0, 0, 0}};
    // Aspects compared by cross products, which need 64 bits at the largest sizes.
    const int64_t srcByDst = static_cast<int64_t>(w) * dh;
    const int64_t dstBySrc = static_cast<int64_t>(h) * dw;

    if (param.mode == HOX_SCALE_CROP) {
        int32_t offX = 0, offY = 0;
        if (srcByDst < dstBySrc) {
            // Source taller than the destination's aspect: drop rows, keep an even count.
            g->srcHeight = static_cast<int32_t>(srcByDst / dw) & ~1;
            offY = (h + 1 - g->srcHeight) / 2;
        } else if (srcByDst > dstBySrc) {
            g->srcWidth = static_cast<int32_t>(dstBySrc / dh) & ~3;
            offX = (w + 1 - g->srcWidth) / 2;
        }
        i420Offsets(w, offX, offY, g->srcOffset);
    } else if (param.mode == HOX_SCALE_FIT) {
        int32_t offX = 0, offY = 0;
        if (srcByDst < dstBySrc) {
            g->dstWidth = static_cast<int32_t>(srcByDst / h) & ~3;
            offX = (dw + 1 - g->dstWidth) / 2;
        } else if (srcByDst > dstBySrc) {
            g->dstHeight = static_cast<int32_t>(dstBySrc / w) & ~1;
            offY = (dh + 1 - g->dstHeight) / 2;
        }
        const PixelLayout dst = layoutOf(param.dstFormat, dw);
        const ptrdiff_t rowBytes = dst.stride[0];
        switch (param.dstFormat) {
            case HOX_I420:
                i420Offsets(dw, offX, offY, g->dstOffset);
                break;
            case HOX_YUYV422:
                // A macropixel holds two pixels: start the picture on one.
                g->dstOffset[0] = rowBytes * offY + static_cast<ptrdiff_t>(offX & ~1) * 2;
                break;
            default:
                g->dstOffset[0] = rowBytes * offY + static_cast<ptrdiff_t>(offX) * (rowBytes / dw);
                break;
        }
    }
    return g->srcWidth >= 1 && g->srcHeight >= 1 && g->dstWidth >= 1 && g->dstHeight >= 1;
}

}  // namespace hox_scale

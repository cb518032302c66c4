/*
 * Checks a frame request, keeps one libswscale context ready for its shape, and hands the planes
 * to the guarded scaler with their bounds. The create call fixes the filter flag; each later scale
 * call derives geometry and row pitches afresh, then compares them with what the context remembers
 * to decide whether to clear the destination and whether to rebuild the libswscale context. Those
 * remembered values must be compared before they are overwritten, so the order of steps in the
 * scale function matters.
 */
#include "scale/libscale.h"

#include <stdlib.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "scale/pixel_layout.h"
#include "scale/plane_guard.h"
#include "scale/scale_context.h"
#include "scale/scale_geometry.h"

using hox_scale::chromaRows;
using hox_scale::computeGeometry;
using hox_scale::GuardedFrame;
using hox_scale::isKnownFormat;
using hox_scale::kMaxDimension;
using hox_scale::layoutOf;
using hox_scale::PixelLayout;
using hox_scale::ScaleGeometry;
using hox_scale::scaleWithinPlanes;

namespace {

// Algorithm n is the libswscale flag 1 << n; anything else has no flag, and a
// context without one refuses to scale.
int32_t flagsFor(int32_t algorithm) { return algorithm >= 0 && algorithm <= 10 ? 1 << algorithm : 0; }

bool validSize(int32_t size) { return size >= 1 && size <= kMaxDimension; }

// Looks at the first count entries, so a packed format may leave planes 1 to 3 null.
bool planesPresent(const uint8_t* const* planes, int count) {
    for (int i = 0; i < count; ++i) {
        if (planes[i] == nullptr) return false;
    }
    return true;
}

}  // namespace

extern "C" {

int HOX_Image_Scale_Create(HOXScaleContext** out, const HOXScaleImages* /*images*/,
                           const HOXScaleParam* param, const void* /*reserved*/) {
    if (out == nullptr || param == nullptr) return -1;
    // Zeroed memory matters: sws starts null and the remembered sizes start at 0, which no valid
    // frame has, so the first scale call both clears the destination and builds a libswscale
    // context.
    HOXScaleContext* ctx = static_cast<HOXScaleContext*>(calloc(1, sizeof(HOXScaleContext)));
    if (ctx == nullptr) return -1;
    ctx->swsFlags = flagsFor(param->algorithm);
    *out = ctx;
    return 0;
}

int HOX_Image_Scale_Scale(HOXScaleContext* ctx, const HOXScaleImages* images, const HOXScaleParam* param,
                          const void* /*reserved*/) {
    if (ctx == nullptr || images == nullptr || param == nullptr) return -1;
    // The flag comes from creation; param->algorithm is not read here, so changing the filter
    // takes a new context.
    if (ctx->swsFlags == 0) return -1;
    const HOXScaleParam& p = *param;
    if (p.mode < HOX_SCALE_STRETCH || p.mode > HOX_SCALE_CROP) return -1;
    // Fit and crop read the source as I420 whatever srcFormat says.
    const int32_t srcFormat = p.mode == HOX_SCALE_STRETCH ? p.srcFormat : HOX_I420;
    if (!isKnownFormat(srcFormat) || !isKnownFormat(p.dstFormat)) return -1;
    if (!validSize(p.srcWidth) || !validSize(p.srcHeight) || !validSize(p.dstWidth) ||
        !validSize(p.dstHeight)) {
        return -1;
    }
    ScaleGeometry g;
    if (!computeGeometry(p, &g)) return -1;
    // Pitches come from the full frame widths, not the effective ones in g, because stepping down
    // a row must cross the caller's whole row even when a narrower window is scaled.
    const PixelLayout src = layoutOf(srcFormat, p.srcWidth);
    const PixelLayout dst = layoutOf(p.dstFormat, p.dstWidth);
    if (!planesPresent(images->src, src.planes) || !planesPresent(images->dst, dst.planes)) return -1;

    ctx->srcSwsFormat = src.swsFormat;
    ctx->dstSwsFormat = dst.swsFormat;
    for (int i = 0; i < 4; ++i) {
        ctx->srcStride[i] = src.stride[i];
        ctx->dstStride[i] = dst.stride[i];
    }

    // Compared with the made* fields, since srcSwsFormat and dstSwsFormat were just overwritten
    // with this call's values and would match every time.
    const bool sameSource = g.srcWidth == ctx->lastSrcWidth && g.srcHeight == ctx->lastSrcHeight &&
                            src.swsFormat == ctx->madeSrcSwsFormat;
    const bool sameDestination = g.dstWidth == ctx->lastDstWidth && g.dstHeight == ctx->lastDstHeight &&
                                 dst.swsFormat == ctx->madeDstSwsFormat;
    // Clear from the caller's own planes with the full size, so that fit bars
    // are black and stay so while the shape stays.
    if (!sameDestination || p.dstWidth != ctx->clearedDstWidth || p.dstHeight != ctx->clearedDstHeight) {
        hox_scale::clearToBlack(p.dstFormat, images->dst, p.dstWidth, p.dstHeight);
        ctx->clearedDstWidth = p.dstWidth;
        ctx->clearedDstHeight = p.dstHeight;
    }
    // A null sws covers both the first call and an earlier failure to build, so the sizes recorded
    // below cannot suppress a retry.
    if (ctx->sws == nullptr || !sameSource || !sameDestination || ctx->swsFlags != ctx->madeSwsFlags) {
        ctx->lastSrcWidth = g.srcWidth;
        ctx->lastSrcHeight = g.srcHeight;
        ctx->lastDstWidth = g.dstWidth;
        ctx->lastDstHeight = g.dstHeight;
        ctx->madeSrcSwsFormat = src.swsFormat;
        ctx->madeDstSwsFormat = dst.swsFormat;
        ctx->madeSwsFlags = ctx->swsFlags;
        SwsContext* made = sws_getContext(g.srcWidth, g.srcHeight, static_cast<AVPixelFormat>(src.swsFormat),
                                          g.dstWidth, g.dstHeight, static_cast<AVPixelFormat>(dst.swsFormat),
                                          ctx->swsFlags, nullptr, nullptr, nullptr);
        sws_freeContext(ctx->sws);
        // Stored even when null, so the context never keeps a pointer to the one just freed.
        ctx->sws = made;
        if (made == nullptr) return -1;
    }

    // libswscale only ever sees the planes as the header documents them.
    GuardedFrame from{}, to{};
    from.count = src.planes;
    // The height is the effective one while each plane's end below comes from the full height, so
    // rows beneath a cropped window count as room the scaler may use.
    from.height = g.srcHeight;
    for (int i = 0; i < src.planes; ++i) {
        const int rowShift = srcFormat == HOX_I420 && i > 0 ? 1 : 0;
        const size_t rows = static_cast<size_t>(rowShift ? chromaRows(p.srcHeight) : p.srcHeight);
        uint8_t* begin = const_cast<uint8_t*>(images->src[i]);  // read only: libswscale takes const planes
        // Cropping 640x480 to 320x180 keeps 360 rows from row 60: the luma window starts 640 * 60
        // = 38400 bytes in, while its end stays at 640 * 480 = 307200.
        from.planes[i] = {begin, begin + rows * static_cast<size_t>(ctx->srcStride[i]),
                          begin + g.srcOffset[i], ctx->srcStride[i], rowShift};
    }
    to.count = dst.planes;
    to.height = g.dstHeight;
    for (int i = 0; i < dst.planes; ++i) {
        const int rowShift = p.dstFormat == HOX_I420 && i > 0 ? 1 : 0;
        const size_t rows = static_cast<size_t>(rowShift ? chromaRows(p.dstHeight) : p.dstHeight);
        uint8_t* begin = images->dst[i];
        to.planes[i] = {begin, begin + rows * static_cast<size_t>(ctx->dstStride[i]), begin + g.dstOffset[i],
                        ctx->dstStride[i], rowShift};
    }
    const int rows = scaleWithinPlanes(ctx->sws, from, to);
    // Zero rows written counts as failure, like a negative libswscale error.
    return rows > 0 ? 0 : -1;
}

void HOX_Image_Scale_Destroy(HOXScaleContext* ctx) {
    if (ctx == nullptr) return;
    sws_freeContext(ctx->sws);
    free(ctx);
}

}  // extern "C"

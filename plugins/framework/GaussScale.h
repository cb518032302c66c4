#pragma once

// The processor pre-scaler: a rectangle of a packed 32-bit frame scaled to a
// given size on the CPU by libscale (stretch, spline filter), as a new Image
// that the drawer uploads at its final size. The drawer makes one on its first
// pre-scaled draw and keeps it; libscale remakes its conversion context only
// when a size changes. One thread at a time.

#include <cstdint>
#include <vector>

#include "plugins/framework/Image.h"
#include "scale/libscale.h"

class GaussScale {
public:
    // format: a 4-byte format (HOX_ARGB or above), the same for source and
    // destination.
    explicit GaussScale(HOXPixelFormat format);
    ~GaussScale();
    GaussScale(const GaussScale&) = delete;
    GaussScale& operator=(const GaussScale&) = delete;

    // The width x height rectangle at (x, y) of input scaled to dstWidth x
    // dstHeight: a new image (one reference, the caller's) typed BGRA whatever
    // the scaler's format. Its pixels stay zero when nothing could be scaled
    // (no libscale context, a rectangle outside the input, an empty size).
    // An output that would not fit an Image is empty (0 x 0). Null only
    // without an input.
    Image* Scale(const Image* input, int x, int y, unsigned width, unsigned height, unsigned dstWidth,
                 unsigned dstHeight);

    // The rectangle's pixels as rows of width x 4 bytes; size := width x 4 x
    // height. A rectangle of the input's own size is the input's data itself
    // (x and y are not used); any other is copied into the part buffer, which
    // the next call reuses. Null (size 0) when the rectangle or the input's
    // data does not hold those bytes.
    const uint8_t* GeneratePartData(const Image* input, int x, int y, unsigned width, unsigned height,
                                    unsigned& size);

private:
    HOXScaleImages m_planes = {};
    uint32_t m_partSize = 0;  // bytes of the source rectangle
    int32_t m_outSize = 0;    // bytes of the output
    HOXScaleParam m_param = {};
    int32_t m_reserved = 0;  // libscale's fourth argument, not read by it
    HOXScaleContext* m_context = nullptr;
    std::vector<uint8_t> m_partBuffer;
};

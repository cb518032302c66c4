#pragma once

// Which part of the source goes to which part of the destination, by mode.

#include <stddef.h>
#include <stdint.h>

#include "scale/libscale.h"

namespace hox_scale {

struct ScaleGeometry {
    // Effective sizes handed to libswscale.
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t dstWidth;
    int32_t dstHeight;
    // Byte offsets of the first effective pixel in each plane.
    ptrdiff_t srcOffset[4];
    ptrdiff_t dstOffset[4];
};

// Fills geometry for a param whose mode is 0 to 2, whose used formats are
// known and whose sizes are 1 to kMaxDimension. Returns false when the
// aspect correction leaves an effective size below 1.
bool computeGeometry(const HOXScaleParam& param, ScaleGeometry* geometry);

}  // namespace hox_scale

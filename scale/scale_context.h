#pragma once

// The libscale context behind the opaque HOXScaleContext. Private to the
// library; the tests include it to see what the libswscale context was made for.

#include <stdint.h>

#include <type_traits>

struct SwsContext;

// libswscale takes its strides as int.
static_assert(std::is_same<int32_t, int>::value, "strides are passed to libswscale as int");

struct HOXScaleContext {
    // Effective sizes the libswscale context was made for.
    int32_t lastSrcWidth;
    int32_t lastSrcHeight;
    int32_t lastDstWidth;
    int32_t lastDstHeight;
    // Layout of the latest call (AVPixelFormat values and row pitches).
    int32_t srcSwsFormat;
    int32_t dstStride[4];
    int32_t srcStride[4];
    int32_t swsFlags;
    int32_t dstSwsFormat;
    SwsContext* sws;
    // Formats and flags the libswscale context was made for: a change of any
    // of them needs a new one, not only a change of size.
    int32_t madeSrcSwsFormat;
    int32_t madeDstSwsFormat;
    int32_t madeSwsFlags;
    // Full destination size of the latest clear: a new frame size with the
    // same effective size still has bars that were never written.
    int32_t clearedDstWidth;
    int32_t clearedDstHeight;
};

#pragma once

// How each HOXPixelFormat lies in memory: the libswscale format behind it, the
// planes it uses, their row pitches, and its black.

#include <stddef.h>
#include <stdint.h>

namespace hox_scale {

struct PixelLayout {
    int32_t swsFormat;  // AVPixelFormat
    int planes;         // planes used, from plane 0
    int32_t stride[4];  // row pitch of each plane; 0 for unused planes
};

// Widths and heights beyond this are refused, which keeps every row pitch
// inside int32 (libswscale takes them as int).
constexpr int32_t kMaxDimension = 65536;

inline bool isKnownFormat(int32_t format) { return format >= 0 && format <= 7; }

// Layout of a known format at a width of 1 to kMaxDimension.
PixelLayout layoutOf(int32_t format, int32_t width);

// Rows of chroma in an I420 plane of the given height (rounded up, as
// libswscale reads and writes them).
inline int32_t chromaRows(int32_t height) { return (height + 1) / 2; }

// Fills width x height pixels of a known format with its black: zero bytes
// for the RGB formats, Y 0 with U and V 0x80 for I420 and YUYV422.
void clearToBlack(int32_t format, uint8_t* const planes[4], int32_t width, int32_t height);

}  // namespace hox_scale

/*
 * Maps a format number and width to a libswscale format, plane count and row pitches, and uses
 * that same mapping to size the black fill. Neither function checks its arguments, so format and
 * sizes must be validated beforehand.
 */
#include "scale/pixel_layout.h"

#include <string.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace hox_scale {

PixelLayout layoutOf(int32_t format, int32_t width) {
    // Rounded up so that an odd last column keeps its chroma: width 5 gives 3, hence I420 pitches
    // of 5, 3, 3 and a YUYV pitch of 12.
    const int32_t chromaWidth = (width + 1) / 2;
    switch (format) {
        case 0:
            return {AV_PIX_FMT_YUV420P, 3, {width, chromaWidth, chromaWidth, 0}};
        case 1:
            // Two pixels share one 4-byte macropixel; an odd width still takes a whole one.
            return {AV_PIX_FMT_YUYV422, 1, {chromaWidth * 4, 0, 0, 0}};
        case 2:
            return {AV_PIX_FMT_RGB24, 1, {width * 3, 0, 0, 0}};
        case 3:
            return {AV_PIX_FMT_BGR24, 1, {width * 3, 0, 0, 0}};
        case 4:
            return {AV_PIX_FMT_ARGB, 1, {width * 4, 0, 0, 0}};
        case 5:
            return {AV_PIX_FMT_RGBA, 1, {width * 4, 0, 0, 0}};
        case 6:
            return {AV_PIX_FMT_ABGR, 1, {width * 4, 0, 0, 0}};
        // Format 7 lands here, and so would an unknown number.
        default:
            return {AV_PIX_FMT_BGRA, 1, {width * 4, 0, 0, 0}};
    }
}

void clearToBlack(int32_t format, uint8_t* const planes[4], int32_t width, int32_t height) {
    const PixelLayout layout = layoutOf(format, width);
    const size_t rows = static_cast<size_t>(height);
    if (format == 0) {
        const size_t chroma = static_cast<size_t>(layout.stride[1]) * chromaRows(height);
        memset(planes[0], 0, static_cast<size_t>(layout.stride[0]) * rows);
        memset(planes[1], 0x80, chroma);
        memset(planes[2], 0x80, chroma);
    } else if (format == 1) {
        static const uint8_t kBlack[4] = {0x00, 0x80, 0x00, 0x80};  // Y0 U Y1 V
        const size_t bytes = static_cast<size_t>(layout.stride[0]) * rows;
        uint8_t* out = planes[0];
        memcpy(out, kBlack, 4);
        // Doubling copies keep a large clear at memcpy speed.
        for (size_t done = 4; done < bytes;) {
            // The step never exceeds what is already filled, so source and target do not overlap,
            // and the last one is cut to fit: 12 bytes fill as 4, 4, 4.
            const size_t step = done < bytes - done ? done : bytes - done;
            memcpy(out + done, out, step);
            done += step;
        }
    } else {
        memset(planes[0], 0, static_cast<size_t>(layout.stride[0]) * rows);
    }
}

}  // namespace hox_scale

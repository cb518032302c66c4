#pragma once

// Scaling that keeps libswscale inside the planes the caller documented.
// libswscale's vector code reads and writes a little past a row's end; inside
// a frame that lands in the next row (read: harmless; written: rewritten when
// that row is made), but past a plane's last row it touches bytes that are
// not the caller's. So the frame goes to libswscale in two slices: the bulk
// straight from and to the caller's planes, and the last rows of each plane
// through padded scratch copies, which are copied back. The output is that of
// one direct call.

#include <stddef.h>
#include <stdint.h>

struct SwsContext;

namespace hox_scale {

// One plane as the caller documented it, and the window libswscale works on.
struct GuardedPlane {
    const uint8_t* begin;  // first byte of the documented plane
    const uint8_t* end;    // one past its last byte
    uint8_t* window;       // first byte of the effective picture
    int stride;
    int rowShift;  // rows of this plane are picture rows >> rowShift
};

struct GuardedFrame {
    GuardedPlane planes[4];
    int count;
    int height;  // effective picture rows
};

// Scales `src` into `dst` with `sws`, made for their effective sizes; gives
// the rows written, or libswscale's error.
int scaleWithinPlanes(SwsContext* sws, const GuardedFrame& src, const GuardedFrame& dst);

}  // namespace hox_scale

#include "scale/plane_guard.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace hox_scale {
namespace {

// Room after each scratch copy, more than libswscale's vector code ever
// reaches past a row's end; and the least a plane must extend past the last
// row that libswscale reads or writes in place.
constexpr size_t kPad = 1024;
// Source rows kept back from the first slice beyond those the destination's
// tail rows are centred on: filter taps and chroma siting reach a few rows.
constexpr int kSourceMargin = 6;

// Picture rows from `row` to the plane's end hold at least kPad bytes.
bool roomAfter(const GuardedPlane& plane, int row) {
    const uint8_t* start = plane.window + static_cast<ptrdiff_t>(row >> plane.rowShift) * plane.stride;
    return start <= plane.end && static_cast<size_t>(plane.end - start) >= kPad;
}

// One past the window's last row, in a picture of `height` rows.
const uint8_t* windowEnd(const GuardedPlane& plane, int height) {
    return plane.window + static_cast<ptrdiff_t>(((height - 1) >> plane.rowShift) + 1) * plane.stride;
}

// The plane holds kPad bytes after the window (fit bars below it, a cropped
// window above the last rows): libswscale may work on it in place.
bool roomAfterWindow(const GuardedPlane& plane, int height) {
    const uint8_t* last = windowEnd(plane, height);
    return last <= plane.end && static_cast<size_t>(plane.end - last) >= kPad;
}

// A copy of a plane from picture row `row` to kPad bytes past the window, or
// to the plane's end when that comes first, with kPad bytes of room after it.
struct Tail {
    Tail(const GuardedPlane& plane, int row, int height)
        : start(plane.window + static_cast<ptrdiff_t>(row >> plane.rowShift) * plane.stride),
          rowShift(plane.rowShift),
          firstRow(row >> plane.rowShift),
          stride(plane.stride) {
        const uint8_t* last = windowEnd(plane, height);
        const uint8_t* stop =
            last <= plane.end && static_cast<size_t>(plane.end - last) > kPad ? last + kPad : plane.end;
        const ptrdiff_t length = stop - start;
        bytes = length > 0 ? static_cast<size_t>(length) : 0;
        // Uninitialised but for the room after the copy: the copy fills the rest.
        copy.reset(new uint8_t[bytes + kPad]);
        if (bytes > 0) memcpy(copy.get(), start, bytes);
        memset(copy.get() + bytes, 0, kPad);
    }
    // Where libswscale finds row 0 of the plane when its rows from firstRow on
    // lie in the copy. Computed as an address: it is never dereferenced below
    // firstRow.
    uint8_t* rowZero() {
        return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(copy.get()) -
                                          static_cast<uintptr_t>(firstRow) * static_cast<uintptr_t>(stride));
    }
    void copyBack() {
        if (bytes > 0) memcpy(start, copy.get(), bytes);
    }

    uint8_t* start;
    int rowShift;
    int firstRow;
    int stride;
    size_t bytes;
    std::unique_ptr<uint8_t[]> copy;
};

}  // namespace

int scaleWithinPlanes(SwsContext* sws, const GuardedFrame& src, const GuardedFrame& dst) {
    int srcStrides[4] = {0, 0, 0, 0}, dstStrides[4] = {0, 0, 0, 0};
    const uint8_t* srcPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    uint8_t* dstPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < src.count; ++i) {
        srcPlanes[i] = src.planes[i].window;
        srcStrides[i] = src.planes[i].stride;
    }
    for (int i = 0; i < dst.count; ++i) {
        dstPlanes[i] = dst.planes[i].window;
        dstStrides[i] = dst.planes[i].stride;
    }

    bool roomy = true;
    for (int i = 0; i < src.count; ++i) roomy = roomy && roomAfterWindow(src.planes[i], src.height);
    for (int i = 0; i < dst.count; ++i) roomy = roomy && roomAfterWindow(dst.planes[i], dst.height);
    if (roomy) return sws_scale(sws, srcPlanes, srcStrides, 0, src.height, dstPlanes, dstStrides);

    // Destination rows that only the second slice may write: enough that the
    // overrun of the first slice's last row stays inside every plane.
    int tailRows = 2;
    while (tailRows < dst.height) {
        bool room = true;
        for (int i = 0; i < dst.count; ++i)
            room = room && roomAfter(dst.planes[i], dst.height - tailRows + 2);
        if (room) break;
        tailRows += 2;
    }
    // The first slice of the source ends well before the rows that those
    // destination rows are centred on, on an even row (chroma pairs), and
    // leaves room after itself in every source plane.
    int split = 0;
    if (tailRows < dst.height) {
        const int64_t centre =
            static_cast<int64_t>(dst.height - tailRows) * src.height / dst.height - kSourceMargin;
        split = static_cast<int>(std::max<int64_t>(0, centre)) & ~1;
        for (bool room = false; split > 0 && !room; split = room ? split : split - 2) {
            room = true;
            for (int i = 0; i < src.count; ++i) room = room && roomAfter(src.planes[i], split);
        }
    }

    int written = 0;
    if (split > 0) {
        written = sws_scale(sws, srcPlanes, srcStrides, 0, split, dstPlanes, dstStrides);
        if (written < 0) return written;
    }
    std::vector<Tail> srcTails, dstTails;
    srcTails.reserve(src.count);
    dstTails.reserve(dst.count);
    for (int i = 0; i < src.count; ++i) {
        srcTails.emplace_back(src.planes[i], split, src.height);
        srcPlanes[i] = srcTails.back().copy.get();
    }
    for (int i = 0; i < dst.count; ++i) {
        dstTails.emplace_back(dst.planes[i], written, dst.height);
        dstPlanes[i] = dstTails.back().rowZero();
    }
    const int rest = sws_scale(sws, srcPlanes, srcStrides, split, src.height - split, dstPlanes, dstStrides);
    if (rest < 0) return rest;
    for (Tail& tail : dstTails) tail.copyBack();
    return written + rest;
}

}  // namespace hox_scale

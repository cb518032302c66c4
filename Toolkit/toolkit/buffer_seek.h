#pragma once

// The cursor rule that PtrBuffer and AutoBuffer share. Internal.

#include <stddef.h>
#include <sys/types.h>

// Moves `pos` to `offset` from the start (0), from `pos` (1) or from the end
// (2), then clamps it to [0, length]. Any other origin keeps the position and
// gives false, for the caller to report.
inline bool SeekBufferPos(off_t& pos, size_t length, off_t offset, int origin) {
    bool known = true;
    switch (origin) {
        case 0:
            pos = offset;
            break;
        case 1:
            pos += offset;
            break;
        case 2:
            pos = static_cast<off_t>(length) + offset;
            break;
        default:
            known = false;
            break;
    }
    if (pos < 0) pos = 0;
    if (static_cast<size_t>(pos) > length) pos = static_cast<off_t>(length);
    return known;
}

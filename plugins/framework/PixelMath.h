#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Truncation toward zero into int32 that is defined for every double: NaN
// gives 0 and values beyond the range give its ends. Sizes from the host or
// ratios of an empty view can be NaN or infinite.
inline int32_t truncToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// An int64 result (of int32 operands, which cannot overflow it) brought back
// into int32 by clamping to its ends.
inline int32_t clampToInt(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

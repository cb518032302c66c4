#pragma once

// A byte or pixel count derived from numbers that came from outside (a
// peer's frame header, an image's size fields): sums and products that
// cannot wrap. A count that left its range (a negative operand, or a result
// beyond int64) is invalid and stays invalid through every later step, so a
// chain of arithmetic is checked once, where its result is used:
//
//   const CheckedSize bytes = CheckedSize(width) * height * 4;
//   if (!bytes.isAtMost(available)) return false;

#include <cstdint>

class CheckedSize {
public:
    // Negative values are invalid.
    constexpr CheckedSize(int64_t value) : m_value(value < 0 ? 0 : value), m_valid(value >= 0) {}

    constexpr bool isValid() const { return m_valid; }
    // The count; 0 when invalid.
    constexpr int64_t value() const { return m_value; }
    // Valid and no more than `limit`.
    constexpr bool isAtMost(int64_t limit) const { return m_valid && m_value <= limit; }

    CheckedSize operator+(CheckedSize other) const {
        int64_t sum = 0;
        const bool overflow = __builtin_add_overflow(m_value, other.m_value, &sum);
        return CheckedSize(sum, m_valid && other.m_valid && !overflow);
    }
    CheckedSize operator*(CheckedSize other) const {
        int64_t product = 0;
        const bool overflow = __builtin_mul_overflow(m_value, other.m_value, &product);
        return CheckedSize(product, m_valid && other.m_valid && !overflow);
    }

private:
    constexpr CheckedSize(int64_t value, bool valid) : m_value(valid ? value : 0), m_valid(valid) {}

    int64_t m_value;
    bool m_valid;
};

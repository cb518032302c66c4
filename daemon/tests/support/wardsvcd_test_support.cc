/*
 * Shortens a block of bytes to printable text, giving what follows the text as a count.
 */
#include "daemon/tests/support/wardsvcd_test_support.h"

namespace wardtest {

std::string describeBlock(const std::string& bytes) {
    const std::size_t zero = bytes.find('\0');
    if (zero == std::string::npos) return bytes;
    // The count includes the first zero itself: "ab\0\0" gives "ab +2 zeros", "ab\0c" gives "ab +2
    // more".
    const std::size_t rest = bytes.size() - zero;
    const bool allZero = bytes.find_first_not_of('\0', zero) == std::string::npos;
    return bytes.substr(0, zero) +
           (allZero ? " +" + std::to_string(rest) + " zeros" : " +" + std::to_string(rest) + " more");
}

}  // namespace wardtest

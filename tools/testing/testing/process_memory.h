#pragma once

// The memory of the test process as the kernel counts it, for tests that
// bound what an operation may cost. Part of vorn_testing.

#include <cstddef>

namespace vorn::testing {

// Resident bytes now (VmRSS) and the most they have been (VmHWM); 0 when
// they cannot be read.
size_t residentBytes();
size_t peakResidentBytes();

}  // namespace vorn::testing

#pragma once

// Every fixed absolute path of the system ("/Library/...", "/Users/Shared/...",
// "/Applications", ...) is spelled only through this function, which puts the
// value of VORN_ROOT in front of it. Unset or empty means the real root.
//
// When VORN_REQUIRE_ROOT is set (the test main sets it, and every process a
// test starts inherits it), resolving a path without a VORN_ROOT aborts the
// process instead of touching the real system.

#include <string>
#include <string_view>

// Returns `absolute` under the current root. `absolute` must start with '/'.
std::string system_path(std::string_view absolute);

// The current root without a trailing slash; empty for the real root.
std::string system_root();

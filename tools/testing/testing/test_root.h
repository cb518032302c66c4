#pragma once

// The shared test main gives every test a fresh temporary root: before each
// test it makes a folder "vr.XXXXXX" in $TMPDIR (in /tmp when TMPDIR is unset,
// longer than 24 bytes, so that socket paths fit in 103 bytes, or closed to
// other users, whom some tests let into their root), points
// VORN_ROOT at it, and removes it after the test. With VORN_KEEP_ROOT set, the
// root of a failed test stays, marked by the file kKeptRootMark, which names
// the test. After each test TMPDIR is what it was before. The main also sets
// VORN_REQUIRE_ROOT, so that this process and every process it starts refuse
// to resolve a real system path without a root.

// These helpers are part of the shared test-support library (vorn_testing),
// with the raw socket peers (socket_peers.h) and the log capture
// (log_capture.h).

#include <string>

namespace vorn::testing {

// The file in a root kept on purpose (VORN_KEEP_ROOT); scripts/test leaves
// such roots where they are.
inline constexpr char kKeptRootMark[] = ".kept-test-root";

// The current test's root folder (no trailing slash).
const std::string& root();

// Makes `relative` (and its parents) under the root and returns the full path.
std::string makeDir(const std::string& relative);

// Writes `content` to `relative` under the root, making parents; returns the full path.
std::string writeFile(const std::string& relative, const std::string& content);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Makes "home" under the root and points HOME at it; returns its path.
std::string useTestHome();

// Makes "tessel" under the root, private to this user (0700) as the message
// channels require, and points TESSEL_RUNTIME_DIR at it; returns its path.
std::string usePrivateChannelFolder();

// The folder of the running test executable.
std::string executableDir();

// Sets the folder that root() names; the shared test main calls it before each test.
void setRoot(const std::string& path);

}  // namespace vorn::testing

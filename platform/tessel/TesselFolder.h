#pragma once

// The per-user folder where the channels of this user meet.

#include <string>

// The folder, created when missing: $TESSEL_RUNTIME_DIR when set (tests give
// each run its own), else "tessel" under $XDG_RUNTIME_DIR when that is set,
// else "/tmp/tessel-<uid>". It must be a real folder (no link), owned by the
// user, mode 0700; anything else is refused with a log line on standard error
// and the result is empty.
std::string TesselUserFolder();

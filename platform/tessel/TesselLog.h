#pragma once

// The library's log: one line on standard error per event, written with a
// single write so that lines of several threads never interleave. Internal.

namespace tessel {

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tessel

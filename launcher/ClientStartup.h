#pragma once

// Start-up steps that VornRoute and VornMini take alike; each program's
// RunMain gives its own layout's names.

#include <string>

namespace client {

// Whether applications with the main bundle's identifier are running (this
// one included); neither program calls it.
bool ConfirmOneRunningInstance();

}  // namespace client

namespace ybclient {

// Makes the log folder, moves the rotated file to `rotated` + ".bak" once it
// has reached `rotatedLimit` bytes, and opens the toolkit log there: info
// level, asynchronous, no console, file names starting with `prefix`.
void OpenClientLog(const std::string& logFolder, const std::string& rotated, unsigned rotatedLimit,
                   const char* prefix);

}  // namespace ybclient

#pragma once

namespace appkit {
// Opens the control socket and installs the SIGTERM/SIGINT handlers; once.
void StartAppControl();
// True once the process has begun to stop: a command that waits for the main
// loop gives up.
bool AppControlStopping();
}  // namespace appkit

#pragma once

namespace appkit {
// Opens the control socket and installs the SIGTERM/SIGINT handlers; once.
void StartAppControl();
}  // namespace appkit

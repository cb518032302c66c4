#pragma once

// What the shared application object asks of libBrindle in VornMini: the
// menu actions' scripts and the help-site setting (through BrindleServices,
// the seam the launcher's ClientApplication calls), and the windows as the
// Cocoa layer sees them (closing one by name, its picture).

#include "launcher/BrindleServices.h"

namespace ybclient {

// VornMini's services over libBrindle. It has no dispatch callable and no
// window of its own to open through them.
BrindleServices* MiniServices();
// Closing a window by name, whether any is open, and window snapshots.
void InstallWindowHandlers();

}  // namespace ybclient

#pragma once

// The launcher's services over libBrindle, and the window handlers of the
// application object (closing a window by name, its picture as a PNG file).

#include "launcher/BrindleServices.h"

namespace ybclient {

BrindleServices* BrindleAdapter();
void InstallWindowHandlers();

}  // namespace ybclient

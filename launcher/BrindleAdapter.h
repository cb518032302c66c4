#pragma once

// The launcher's services over libBrindle: the shared ones, its default
// window and its dispatch callable.

#include "launcher/BrindleServices.h"

namespace ybclient {

BrindleServices* BrindleAdapter();

}  // namespace ybclient

#pragma once

// The network monitor's notifier over the system's reachability service: one
// target for the probe host, its flag changes delivered on a serial dispatch
// queue of its own, and one report of the current flags when it starts.

#include "launcher/ReachabilityNotifier.h"

namespace ybclient {

ReachabilityNotifierFactory SCReachabilityNotifiers();

}  // namespace ybclient

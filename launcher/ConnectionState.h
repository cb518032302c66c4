#pragma once

namespace ybclient {

// The network monitor's view of the probe host; Unknown until the first report.
enum ConnectionState : int {
    Unknown = -1,
    Direct = 0,       // reachable, transient-connection flag clear
    Transient = 1,    // reachable through a transient connection
    Unreachable = 2,  // not reachable
};

}  // namespace ybclient

#pragma once

// Tells the launcher's pages when the connection to the internet changes: a
// reachability notifier watches one probe host, its flags are reduced to a
// ConnectionState, and a change emits (current, previous).
//
// One notifier serves the process (g_reachability). It is made when watching
// starts, for the probe host of the settings, which are read only after the
// executable has loaded. Its callbacks, the signal and every receiver run on
// the notifier's serial queue; the state is written there only.

#include <atomic>
#include <boost/signals2/signal.hpp>
#include <mutex>
#include <string>

#include "launcher/ConnectionState.h"
#include "launcher/ReachabilityNotifier.h"

namespace ybclient {

// Bit 1 (reachable, 2) set: bit 0 (transient connection, 1) as the state; else Unreachable.
ConnectionState getConnectionState(unsigned flags);

class NetworkMonitor {
public:
    using StateChanged = boost::signals2::signal<void(ConnectionState current, ConnectionState previous)>;

    NetworkMonitor();
    ~NetworkMonitor();

    StateChanged& stateChanged() { return m_stateChanged; }

    // Where the notifier comes from and what it watches; set before watching starts.
    void setNotifierFactory(ReachabilityNotifierFactory factory) { m_factory = std::move(factory); }
    void setProbeHost(const std::string& host) { m_probeHost = host; }

    // Makes the shared notifier when there is none and starts its notifications.
    void WatchForNetworkChange();
    // Stops the notifications; when it returns no state callback runs or will run.
    void StopWatching();
    void CheckConnectionState() {}
    void updateConnectState() {}

    // The notifier's callback: computes, logs and emits a change.
    void OnReachabilityFlags(unsigned flags);

    // The last state computed; read from any thread.
    ConnectionState state() const { return m_state; }

private:
    StateChanged m_stateChanged;
    std::atomic<ConnectionState> m_state{ConnectionState::Unknown};
    ReachabilityNotifierFactory m_factory;
    std::string m_probeHost;
};

}  // namespace ybclient

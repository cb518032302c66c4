#include "launcher/NetworkMonitor.h"

#include "xlogger/xlogger.h"

namespace ybclient {
namespace {

const char kTag[] = "Cef";

// The process-wide notifier and the lock that orders its creation and release.
std::mutex g_reachabilityLock;
IReachabilityNotifier* g_reachability = nullptr;

}  // namespace

ConnectionState getConnectionState(unsigned flags) {
    if (flags & 0x2u) return static_cast<ConnectionState>(flags & 0x1u);
    return ConnectionState::Unreachable;
}

NetworkMonitor::NetworkMonitor() = default;

NetworkMonitor::~NetworkMonitor() {
    // Stopped (and its queue drained) before it is released, so that no callback
    // runs into a monitor, a log or a library that is going away.
    StopWatching();
    std::lock_guard<std::mutex> lock(g_reachabilityLock);
    delete g_reachability;
    g_reachability = nullptr;
}

void NetworkMonitor::WatchForNetworkChange() {
    std::lock_guard<std::mutex> lock(g_reachabilityLock);
    if (g_reachability == nullptr && m_factory) g_reachability = m_factory(m_probeHost).release();
    if (g_reachability == nullptr) return;
    g_reachability->startNotifier([this](unsigned flags) { OnReachabilityFlags(flags); });
}

void NetworkMonitor::StopWatching() {
    std::lock_guard<std::mutex> lock(g_reachabilityLock);
    if (g_reachability != nullptr) g_reachability->stopNotifier();
}

void NetworkMonitor::OnReachabilityFlags(unsigned flags) {
    const ConnectionState previous = m_state;
    const ConnectionState current = getConnectionState(flags);
    m_state = current;
    xinfo2(kTag, "NetworkMonitor, CheckConnectionState, preState:%0, curState:%1", static_cast<int>(previous),
           static_cast<int>(current));
    if (current == ConnectionState::Direct) xinfo2(kTag, "NetworkMonitor, ckeck proxy again.");
    if (current != previous) m_stateChanged(current, previous);
}

}  // namespace ybclient

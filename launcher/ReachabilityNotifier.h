#pragma once

// What the network monitor needs of a reachability notifier: an object that
// watches one probe host and calls a function with the reachability flags on
// its own serial queue whenever they change.

#include <functional>
#include <memory>
#include <string>

namespace ybclient {

class IReachabilityNotifier {
public:
    using FlagsCallback = std::function<void(unsigned flags)>;

    virtual ~IReachabilityNotifier() = default;

    // Starts the notifications; true when the watch runs.
    virtual bool startNotifier(FlagsCallback callback) = 0;
    // Stops the notifications and returns only when no callback is running or
    // queued, so that the caller may release what the callback uses.
    virtual void stopNotifier() = 0;
};

using ReachabilityNotifierFactory =
    std::function<std::unique_ptr<IReachabilityNotifier>(const std::string& host)>;

}  // namespace ybclient

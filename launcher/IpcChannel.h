#pragma once

// The manager's channel to the agent as the manager uses it. The real one is a
// libTessel channel (TesselChannel.cc); tests put a recorder in its place.

#include <functional>
#include <memory>

class Tessel;

namespace ybclient {

class YbManager;

class IIpcChannel {
public:
    // Closes the channel; no callback runs after it returns.
    virtual ~IIpcChannel() = default;
    virtual bool Send(const void* data, int length, unsigned type) = 0;
    virtual bool isRemoteConnected() const = 0;
    virtual bool waitForSendQueueEmpty(unsigned timeoutMs) = 0;
    // The libTessel object behind it, as its callbacks name it; null for a recorder.
    virtual const Tessel* tessel() const = 0;
};

// Creates a channel whose callbacks reach `manager`.
using IpcChannelFactory = std::function<std::unique_ptr<IIpcChannel>(YbManager* manager)>;

}  // namespace ybclient

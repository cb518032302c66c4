/*
 * Adapts a Tessel object to the channel interface the manager works with, forwarding each call
 * unchanged.
 */
#include "launcher/TesselChannel.h"

#include "launcher/YbManager.h"
#include "tessel/Tessel.h"

namespace ybclient {
namespace {

class TesselChannel : public IIpcChannel {
public:
    // The manager is also the object the Tessel reports to, and it is not owned here, so it must
    // outlive this channel. YbManager releases its channels in its destructor's body, while its
    // members still exist.
    explicit TesselChannel(YbManager* manager)
        : m_tessel(new Tessel("daemon-and-premeeting", "01", manager)) {}
    ~TesselChannel() override { delete m_tessel; }
    bool Send(const void* data, int length, unsigned type) override {
        return m_tessel->Send(data, length, type);
    }
    bool isRemoteConnected() const override { return m_tessel->isRemoteConnected(); }
    bool waitForSendQueueEmpty(unsigned timeoutMs) override {
        return m_tessel->waitForSendQueueEmpty(timeoutMs);
    }
    const Tessel* tessel() const override { return m_tessel; }

private:
    Tessel* m_tessel;
};

}  // namespace

IpcChannelFactory TesselChannels() {
    return [](YbManager* manager) -> std::unique_ptr<IIpcChannel> {
        return std::make_unique<TesselChannel>(manager);
    };
}

}  // namespace ybclient

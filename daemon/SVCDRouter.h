#pragma once

// Reads the IPC text frames that the agent sends on the daemon socket and
// hands them to Wardsvcd: commands on the route "daemon-to-svcd" and the bare
// text "exit". Tells Wardsvcd when held web forwards may go: the channel has
// room again, or its agent came or went.

#include "ipc/TesselBase.h"

class Wardsvcd;

class SVCDRouter : public IPCCallback {
public:
    explicit SVCDRouter(Wardsvcd& owner) : m_owner(owner) {}

    void onMessageReceived(const TesselBase* channel, const char* data, int len) override;
    void onChannelConnected(const TesselBase* channel) override;
    void onChannelDisconnected(const TesselBase* channel) override;
    void onBulkRoom(const TesselBase* channel) override;

    // Texts longer than this are judged on their first kMaxText bytes.
    static constexpr int kMaxText = 2048;

private:
    Wardsvcd& m_owner;
};

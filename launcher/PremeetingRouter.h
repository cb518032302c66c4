#pragma once

// Turns what arrives on the channel "daemon-and-premeeting" into function calls
// for the launcher's pages, keeps the agent's process id, and tells the agent
// where the launcher lies each time the channel connects. The manager owns one
// router and forwards its channel callbacks to it (the router is not registered
// with libTessel itself); every call runs on the channel's thread.
//
// A text longer than kMaxCommandText (CommandText.h) is refused with a log
// line and reaches no page.

#include <stdint.h>

#include <string>
#include <string_view>

#include "launcher/BrindleServices.h"
#include "tessel/Tessel.h"

class PremeetingRouter : public Callback {
public:
    explicit PremeetingRouter(ybclient::BrindleServices* brindle = nullptr) : m_brindle(brindle) {}

    void setBrindle(ybclient::BrindleServices* brindle) { m_brindle = brindle; }

    // Classifies the text and dispatches it; true in every case. `type` is ignored.
    bool OnMessageReceived(const Tessel* channel, const void* data, int length, unsigned type) override;
    void OnChannelConnected(const Tessel* channel, int peerPid) override;
    void OnChannelDisconnected(const Tessel* channel) override;

    // Turns a "$"-led text into one function call for the pages; any other text is dropped.
    void DispatchIPCMessage(const std::string& text);

    int32_t peerPid() const { return m_peerPid; }

private:
    // DispatchIPCMessage on a view of the text.
    void dispatch(std::string_view text);
    // One call "function" or "function$argument" (the text after the "$").
    void dispatchCall(std::string_view call);

    ybclient::BrindleServices* m_brindle;
    int32_t m_peerPid = 0;
};

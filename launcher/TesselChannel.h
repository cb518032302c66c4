#pragma once

// The manager's real channel: a libTessel channel "daemon-and-premeeting" to
// the agent, peer identity "01", reporting to the manager.

#include "launcher/IpcChannel.h"

namespace ybclient {

IpcChannelFactory TesselChannels();

}  // namespace ybclient

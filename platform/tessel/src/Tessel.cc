#include "tessel/Tessel.h"

// Placeholder until the endpoint lands: a channel that never connects.
class TesselEndpoint {};

Tessel::Tessel(const char*, const char*, Callback*) {}
Tessel::~Tessel() = default;
bool Tessel::Send(const void*, int, unsigned) { return false; }
bool Tessel::isRemoteConnected() const { return false; }
bool Tessel::waitForSendQueueEmpty(unsigned) { return true; }

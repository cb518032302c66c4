/*
 * Forwards the public channel calls to a shared endpoint object, which does the work.
 */
#include "tessel/Tessel.h"

#include "tessel/TesselEndpoint.h"

// Null names become empty strings before std::string sees them; start() runs only once the shared
// pointer is stored.
Tessel::Tessel(const char* channelName, const char* peerId, Callback* callback)
    : m_endpoint(std::make_shared<tessel::TesselEndpoint>(this, channelName != nullptr ? channelName : "",
                                                          peerId != nullptr ? peerId : "", callback)) {
    m_endpoint->start();
}

Tessel::~Tessel() {
    m_endpoint->close();
    m_endpoint.reset();
}

bool Tessel::Send(const void* data, int length, unsigned type) {
    return m_endpoint->send(data, length, type);
}

bool Tessel::isRemoteConnected() const { return m_endpoint->isConnected(); }

bool Tessel::waitForSendQueueEmpty(unsigned timeoutMs) {
    return m_endpoint->waitForSendQueueEmpty(timeoutMs);
}

/*
 * Builds the end that isServer selects; the server listens once constructed, while the client
 * needs its start call.
 */
#include "ipc/Tessel.h"

TesselBase* createTessel(const char* path, IPCCallback* callback, bool isServer, IpcPeerCheck peerCheck) {
    if (path == nullptr || callback == nullptr) return nullptr;
    if (isServer) return new AsyncServerIpc(path, callback, std::move(peerCheck));
    auto* client = new AsyncClientIpc(path, callback);
    client->start();
    return client;
}

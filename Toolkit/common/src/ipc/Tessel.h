#pragma once

// Entry point of the block channel library. Include this header to use a
// channel; AsyncServerIpc.h and AsyncClientIpc.h hold the two ends.

#include "ipc/AsyncClientIpc.h"
#include "ipc/AsyncServerIpc.h"
#include "ipc/IpcBlock.h"
#include "ipc/TesselBase.h"

// Makes a channel on `path`: with `isServer` a listening AsyncServerIpc (given
// `peerCheck`, if any), otherwise a started AsyncClientIpc (`peerCheck` is not
// used). Null for a null path or callback. A constructor's std::system_error
// passes through to the caller. End the channel with destroy().
TesselBase* createTessel(const char* path, IPCCallback* callback, bool isServer,
                         IpcPeerCheck peerCheck = nullptr);

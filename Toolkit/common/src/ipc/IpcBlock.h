#pragma once

// The unit on the wire in both directions: exactly kIpcBlockSize bytes, the
// message bytes followed by zero bytes. There is no header and no length
// field; a full-size message carries no zero byte at all.
constexpr int kIpcBlockSize = 4096;

// Longest socket path a channel accepts, in bytes. Linux would allow 107; the
// limit is the one every peer of the protocol shares.
constexpr int kIpcMaxPathLength = 103;

// Blocks that may wait in one connection's outgoing queue; a send beyond that
// is dropped with a log line, so that a peer that never reads cannot grow the
// sender's memory without bound.
constexpr int kIpcMaxQueuedBlocks = 256;
// The bulk lane, which carries what may come in floods (the daemon's web
// forwards) behind everything else, refuses what it has no room for instead
// of dropping it, so that its sender can hold back. Kept short: a bulk block
// waits behind all of it, at the pace of a peer that reads every
// kIpcRearmMilliseconds.
constexpr int kIpcMaxQueuedBulkBlocks = 16;

// The kernel's send buffer of a server connection. What the kernel holds goes
// out first in first out, so a small one leaves the waiting to the lanes,
// where normal blocks overtake bulk ones (Linux doubles it: about 7 blocks).
constexpr int kIpcServerSendBufferBytes = 4 * kIpcBlockSize;

// Pause between two reads of a connection, between connect attempts of a
// client and between accepts of a server.
constexpr int kIpcRearmMilliseconds = 60;

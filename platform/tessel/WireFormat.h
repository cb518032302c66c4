#pragma once

// The wire of a channel: a stream of frames, each an 8-byte header (payload
// length, then type, both 32-bit little-endian) followed by the payload. The
// first frame each end sends on a connection is its hello, of type kHelloType,
// carrying the channel name, a zero byte and the peer identity; an end reports
// the peer connected only once the peer's hello matched its own. Every frame
// after the hello is one message of the channel, or a control frame: one whose
// length word has its top bit set (never a message length, which is at most
// 128 MiB), no payload, and its control code in the type word. Internal.
//
// Closing: an end that closes normally sends kCloseCode after the last message
// it sends and goes on reading. Its peer, on reading kCloseCode, takes no more
// messages for this connection (Send gives false from then on), and sends
// kEndCode after everything it had already taken. The closing end delivers
// every message up to kEndCode (or the end of the stream), then closes. So a
// message that Send took before the peer's close was seen is delivered once,
// and one that came after is refused and can be sent again by the caller.
// Both ends closing at once: each stops reading at the other's kCloseCode.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessel {

constexpr size_t kFrameHeaderSize = 8;
constexpr uint32_t kHelloType = 0x54534C31;  // "TSL1"
constexpr uint32_t kControlFlag = 0x80000000u;
constexpr uint32_t kCloseCode = 0x54534C43;  // "TSLC": I close; send what you took, then kEndCode
constexpr uint32_t kEndCode = 0x54534C45;    // "TSLE": nothing more comes on this connection

struct FrameHeader {
    uint32_t length;  // the payload length, without kControlFlag
    uint32_t type;    // the message type, or the control code
    bool control = false;
};

void encodeFrameHeader(const FrameHeader& header, unsigned char out[kFrameHeaderSize]);
FrameHeader decodeFrameHeader(const unsigned char in[kFrameHeaderSize]);

// The payload of the hello both ends of (`channel`, `peerId`) send.
std::string helloPayload(const std::string& channel, const std::string& peerId);

}  // namespace tessel

#pragma once

// The wire of a channel: a stream of frames, each an 8-byte header (payload
// length, then type, both 32-bit little-endian) followed by the payload. The
// first frame each end sends on a connection is its hello, of type kHelloType,
// carrying the channel name, a zero byte and the peer identity; an end reports
// the peer connected only once the peer's hello matched its own. Every frame
// after the hello is one message of the channel. Internal.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessel {

constexpr size_t kFrameHeaderSize = 8;
constexpr uint32_t kHelloType = 0x54534C31;  // "TSL1"

struct FrameHeader {
    uint32_t length;
    uint32_t type;
};

void encodeFrameHeader(const FrameHeader& header, unsigned char out[kFrameHeaderSize]);
FrameHeader decodeFrameHeader(const unsigned char in[kFrameHeaderSize]);

// The payload of the hello both ends of (`channel`, `peerId`) send.
std::string helloPayload(const std::string& channel, const std::string& peerId);

}  // namespace tessel

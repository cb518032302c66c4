/*
 * Turns frame headers into bytes and back, and builds the payload that both ends compare as their
 * hello.
 */
#include "tessel/WireFormat.h"

namespace tessel {
namespace {

// Shifts rather than a memory copy keep the byte order the same on any host: 0x0102 is stored as
// 02 01 00 00.
void putLE32(uint32_t value, unsigned char* out) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t getLE32(const unsigned char* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace

void encodeFrameHeader(const FrameHeader& header, unsigned char out[kFrameHeaderSize]) {
    putLE32(header.control ? (header.length | kControlFlag) : header.length, out);
    putLE32(header.type, out + 4);
}

FrameHeader decodeFrameHeader(const unsigned char in[kFrameHeaderSize]) {
    const uint32_t length = getLE32(in);
    // A first word of 0x80000000 gives length 0 and control true.
    return FrameHeader{length & ~kControlFlag, getLE32(in + 4), (length & kControlFlag) != 0};
}

std::string helloPayload(const std::string& channel, const std::string& peerId) {
    std::string payload = channel;
    // The zero byte keeps "ab" with "c" apart from "a" with "bc".
    payload.push_back('\0');
    payload += peerId;
    return payload;
}

}  // namespace tessel

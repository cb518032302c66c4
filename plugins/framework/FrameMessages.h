#pragma once

// The message-type rule and the framework's channel messages. Payload fields
// are little-endian (host order).

#include <cstdint>

// Four ASCII characters, the first in the most significant byte.
constexpr uint32_t MessageType(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}

constexpr uint32_t kMessageFrame = MessageType('f', 'r', 'a', 'm');      // peer -> view: FrameHeader + pixels
constexpr uint32_t kMessageFrameSize = MessageType('f', 'r', 's', 'i');  // view -> peer: double width, height
constexpr uint32_t kMessageMouse = MessageType('m', 'o', 'u', 's');      // view -> peer: MouseEvent

struct FrameHeader {
    int32_t format;  // FrameFormat; any other value is drawn as RGBA
    uint32_t size;   // pixel bytes that follow
    int32_t width;
    int32_t height;
};
static_assert(sizeof(FrameHeader) == 16, "FrameHeader is a wire format");

// Whether a 'fram' message of `length` bytes starting with `header` carries a
// whole frame: size + 16 == length (in 64 bits), a size of at least 1 x 1,
// and at least the bytes the format needs.
bool FrameMessageIsValid(const FrameHeader& header, int64_t length);

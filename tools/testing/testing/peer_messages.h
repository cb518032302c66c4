#pragma once

// The binary messages that tests of the plug-in views exchange through the
// message channel peer tool (tools/tessel_peer): the hex text of its SENDHEX
// command and of its RECV lines, and the 'fram' payload the meeting side
// sends a view.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::testing {

// The bytes in lower-case hex, two digits each.
std::string hexOf(const void* data, size_t length);
inline std::string hexOf(const std::vector<uint8_t>& bytes) { return hexOf(bytes.data(), bytes.size()); }

// The tool's command that sends `payload` as a message of the four-character
// `type`: "SENDHEX 'fram' 0102...".
std::string sendHexCommand(const std::string& type, const void* payload, size_t length);
inline std::string sendHexCommand(const std::string& type, const std::vector<uint8_t>& payload) {
    return sendHexCommand(type, payload.data(), payload.size());
}

// The tool's output line for a message of the four-character `type` whose
// payload (not empty) is not plain text: "RECV type='frsi' len=N hex:0102...".
std::string receivedHexLine(const std::string& type, const void* payload, size_t length);

// A 'fram' payload: the 16-byte header (format, size, width, height, each
// 32 bits in host order) and the pixels. `size` is what the header claims,
// which a test may set apart from the pixels it sends.
std::vector<uint8_t> framePayload(int32_t format, uint32_t size, int32_t width, int32_t height,
                                  const std::vector<uint8_t>& pixels);

}  // namespace vorn::testing

#include "testing/peer_messages.h"

#include <cstring>

#include "strutil.h"

namespace vorn::testing {

std::string hexOf(const void* data, size_t length) {
    return strutil::Hex2Str(static_cast<const char*>(data), static_cast<unsigned int>(length));
}

std::string sendHexCommand(const std::string& type, const void* payload, size_t length) {
    return "SENDHEX '" + type + "' " + hexOf(payload, length);
}

std::string receivedHexLine(const std::string& type, const void* payload, size_t length) {
    return "RECV type='" + type + "' len=" + std::to_string(length) + " hex:" + hexOf(payload, length);
}

std::vector<uint8_t> framePayload(int32_t format, uint32_t size, int32_t width, int32_t height,
                                  const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out(16);
    std::memcpy(&out[0], &format, 4);
    std::memcpy(&out[4], &size, 4);
    std::memcpy(&out[8], &width, 4);
    std::memcpy(&out[12], &height, 4);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

}  // namespace vorn::testing

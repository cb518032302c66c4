#include "plugins/whiteboard/PointCodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "modp_b64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
    uint8_t value[256] = {};
    DecodeTable() {
        for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
        value['-'] = value['.'] = 62;
        value['_'] = value[','] = 63;
    }
};
const DecodeTable kDecode;

void appendFloat(std::string& bytes, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

float readFloat(const uint8_t* p) {
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

}  // namespace

void EncodeBase64(const void* data, unsigned long length, std::string& out) {
    out = data != nullptr ? modp_b64_encode(data, length) : std::string();
}

void DecodeBase64(const std::string& text, void*& out, unsigned long* outLength) {
    out = nullptr;
    if (outLength != nullptr) *outLength = 0;
    const size_t len = text.size();
    if (len == 0) return;
    const bool pad = len % 4 != 0 || text[len - 1] == '=';
    // Characters in whole groups; a final partial group is read on its own.
    const size_t whole = (len + 3 - 4 * (pad ? 1 : 0)) / 4 * 4;
    const auto at = [&](size_t i) -> uint32_t {
        return i < len ? kDecode.value[static_cast<uint8_t>(text[i])] : 0;
    };
    auto* bytes = static_cast<uint8_t*>(std::malloc(whole / 4 * 3 + 2));
    if (bytes == nullptr) return;
    size_t n = 0;
    for (size_t i = 0; i < whole; i += 4) {
        const uint32_t v = at(i) << 18 | at(i + 1) << 12 | at(i + 2) << 6 | at(i + 3);
        bytes[n++] = static_cast<uint8_t>(v >> 16);
        bytes[n++] = static_cast<uint8_t>(v >> 8);
        bytes[n++] = static_cast<uint8_t>(v);
    }
    if (pad) {
        const uint32_t v = at(whole) << 18 | at(whole + 1) << 12 | at(whole + 2) << 6;
        bytes[n++] = static_cast<uint8_t>(v >> 16);
        if (len > whole + 2 && text[whole + 2] != '=') bytes[n++] = static_cast<uint8_t>(v >> 8);
    }
    out = bytes;
    if (outLength != nullptr) *outLength = n;
}

void PointsToString(const std::vector<const whiteboard::models::Point*>& points, std::string& out) {
    std::string bytes;
    bytes.reserve(points.size() * 8);
    for (const whiteboard::models::Point* p : points) {
        appendFloat(bytes, static_cast<float>(p->x));
        appendFloat(bytes, static_cast<float>(p->y));
    }
    EncodeBase64(bytes.data(), bytes.size(), out);
}

std::vector<CGPoint> StringToCGPoints(const std::string& text) {
    std::vector<CGPoint> points;
    void* data = nullptr;
    unsigned long length = 0;
    DecodeBase64(text, data, &length);
    const auto* p = static_cast<const uint8_t*>(data);
    points.reserve(length / 8);
    for (unsigned long i = 0; i + 8 <= length; i += 8)
        points.push_back(CGPointMake(readFloat(p + i), readFloat(p + i + 4)));
    std::free(data);
    return points;
}

void PointsToFloatBuffer(const std::vector<const whiteboard::models::Point*>& points, float* out) {
    for (const whiteboard::models::Point* p : points) {
        *out++ = static_cast<float>(p->x);
        *out++ = static_cast<float>(p->y);
    }
}

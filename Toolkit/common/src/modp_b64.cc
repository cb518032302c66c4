#include "modp_b64.h"

#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Writes the (len + 2) / 3 * 4 characters of `len` bytes, without a
// terminator; returns the end of the text.
char* EncodeInto(char* out, const unsigned char* in, size_t len) {
    size_t i = 0;
    for (; i + 3 <= len; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 0x3F];
        *out++ = kAlphabet[(v >> 6) & 0x3F];
        *out++ = kAlphabet[v & 0x3F];
    }
    if (i < len) {
        const bool two = i + 1 < len;
        const uint32_t v = uint32_t(in[i]) << 16 | (two ? uint32_t(in[i + 1]) << 8 : 0);
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 0x3F];
        *out++ = two ? kAlphabet[(v >> 6) & 0x3F] : '=';
        *out++ = '=';
    }
    return out;
}

// Writes at most len / 4 * 3 bytes; false when the text is rejected.
bool DecodeInto(unsigned char* out, const unsigned char* in, size_t len, size_t& written) {
    written = 0;
    if (len % 4 != 0) return false;
    if (len == 0) return true;
    if (in[len - 1] == '=') {
        --len;
        if (in[len - 1] == '=') --len;
    }
    unsigned char* const start = out;
    size_t i = 0;
    for (; i + 3 < len; i += 4) {
        const int a = DecodeChar(in[i]), b = DecodeChar(in[i + 1]), c = DecodeChar(in[i + 2]),
                  d = DecodeChar(in[i + 3]);
        if ((a | b | c | d) < 0) return false;
        const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        *out++ = static_cast<unsigned char>(v >> 16);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
    }
    // With the padding gone, a final group holds two or three characters.
    const size_t rest = len - i;
    if (rest >= 2) {
        const int a = DecodeChar(in[i]), b = DecodeChar(in[i + 1]);
        const int c = rest == 3 ? DecodeChar(in[i + 2]) : 0;
        if ((a | b | c) < 0) return false;
        const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
        *out++ = static_cast<unsigned char>(v >> 16);
        if (rest == 3) *out++ = static_cast<unsigned char>(v >> 8);
    }
    written = static_cast<size_t>(out - start);
    return true;
}

}  // namespace

int modp_b64_encode(char* dest, const char* src, int len) {
    const size_t n = len > 0 ? static_cast<size_t>(len) : 0;
    char* end = EncodeInto(dest, reinterpret_cast<const unsigned char*>(src), n);
    *end = '\0';
    return static_cast<int>(end - dest);
}

int modp_b64_decode(char* dest, const char* src, int len) {
    if (len < 0) return -1;
    size_t written = 0;
    if (!DecodeInto(reinterpret_cast<unsigned char*>(dest), reinterpret_cast<const unsigned char*>(src),
                    static_cast<size_t>(len), written))
        return -1;
    return static_cast<int>(written);
}

std::string modp_b64_encode(const void* src, size_t len) {
    std::string text((len + 2) / 3 * 4, '\0');
    EncodeInto(&text[0], static_cast<const unsigned char*>(src), len);
    return text;
}

bool modp_b64_decode(const std::string& text, std::string& bytes) {
    std::string decoded(text.size() / 4 * 3, '\0');
    size_t written = 0;
    if (!DecodeInto(reinterpret_cast<unsigned char*>(&decoded[0]),
                    reinterpret_cast<const unsigned char*>(text.data()), text.size(), written))
        return false;
    decoded.resize(written);
    bytes.swap(decoded);
    return true;
}

#include "modp_b64.h"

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

}  // namespace

int modp_b64_encode(char* dest, const char* src, int len) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
    char* out = dest;
    int i = 0;
    for (; i + 2 < len; i += 3) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *out++ = kAlphabet[(v >> 18) & 0x3F];
        *out++ = kAlphabet[(v >> 12) & 0x3F];
        *out++ = kAlphabet[(v >> 6) & 0x3F];
        *out++ = kAlphabet[v & 0x3F];
    }
    if (len - i == 1) {
        unsigned v = in[i] << 16;
        *out++ = kAlphabet[(v >> 18) & 0x3F];
        *out++ = kAlphabet[(v >> 12) & 0x3F];
        *out++ = '=';
        *out++ = '=';
    } else if (len - i == 2) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        *out++ = kAlphabet[(v >> 18) & 0x3F];
        *out++ = kAlphabet[(v >> 12) & 0x3F];
        *out++ = kAlphabet[(v >> 6) & 0x3F];
        *out++ = '=';
    }
    *out = '\0';
    return static_cast<int>(out - dest);
}

int modp_b64_decode(char* dest, const char* src, int len) {
    if (len == 0) return 0;
    if (len < 4 || len % 4 != 0) return -1;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
    if (in[len - 1] == '=') {
        --len;
        if (in[len - 1] == '=') --len;
    }
    unsigned char* out = reinterpret_cast<unsigned char*>(dest);
    int i = 0;
    for (; i + 3 < len; i += 4) {
        int a = DecodeChar(in[i]), b = DecodeChar(in[i + 1]), c = DecodeChar(in[i + 2]),
            d = DecodeChar(in[i + 3]);
        if ((a | b | c | d) < 0) return -1;
        unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
        *out++ = static_cast<unsigned char>(v >> 16);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
    }
    int rest = len - i;
    if (rest == 1) return -1;  // a lone character carries less than one byte
    if (rest >= 2) {
        int a = DecodeChar(in[i]), b = DecodeChar(in[i + 1]);
        int c = rest == 3 ? DecodeChar(in[i + 2]) : 0;
        if ((a | b | c) < 0) return -1;
        unsigned v = (a << 18) | (b << 12) | (c << 6);
        *out++ = static_cast<unsigned char>(v >> 16);
        if (rest == 3) *out++ = static_cast<unsigned char>(v >> 8);
    }
    return static_cast<int>(out - reinterpret_cast<unsigned char*>(dest));
}

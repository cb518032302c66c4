#include "script/JsString.h"

namespace engine {
namespace {

// Length of the well-formed UTF-8 sequence at `p`, 0 when ill-formed.
size_t SequenceLength(const unsigned char* p, size_t left) {
    unsigned char b = p[0];
    size_t n;
    unsigned cp;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0)
        n = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
        n = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0)
        n = 4, cp = b & 0x07;
    else
        return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

void AppendJsString(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '\'';
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0, size = text.size();
    while (i < size) {
        unsigned char c = p[i];
        if (c >= 0x80) {
            size_t n = SequenceLength(p + i, size - i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD, as it is
                ++i;
            } else if (n == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
                out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
                i += 3;
            } else {
                out.append(text, i, n);
                i += n;
            }
            continue;
        }
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '\'';
}

}  // namespace engine

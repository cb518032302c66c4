#include "daemon/update/ManifestText.h"

#include <tinyxml.h>

#include <fstream>

namespace manifest_text {

namespace {

// Zero bytes after the text: more than the longest UTF-8 sequence TinyXML
// may step over from the last character.
constexpr size_t kPadding = 8;

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool IsWholeUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == 0) return false;
        size_t length;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (n - i < length) return false;  // cut inside the character
        for (size_t k = 1; k < length; ++k) {
            if (!Continuation(p[i + k])) return false;
            code = code << 6 | (p[i + k] & 0x3F);
        }
        static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool Load(TiXmlDocument& doc, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Read in pieces up to one byte past the bound: a longer file is refused
    // without being held whole.
    std::string raw;
    char piece[64 * 1024];
    while (raw.size() <= kMaxManifestBytes && in.read(piece, sizeof piece).gcount() > 0)
        raw.append(piece, static_cast<size_t>(in.gcount()));
    if (raw.size() > kMaxManifestBytes || !IsWholeUtf8(raw)) return false;
    // Line ends as TinyXML's LoadFile makes them: "\r\n" and a lone "\r" read as "\n".
    std::string text;
    text.reserve(raw.size() + kPadding);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            text += raw[i];
        } else {
            text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        }
    }
    text.append(kPadding, '\0');
    doc.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return !doc.Error();
}

}  // namespace manifest_text

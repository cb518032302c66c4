#pragma once

// Reading a Config.xml for TinyXML. TinyXML's text reader steps over a
// multi-byte UTF-8 character by its lead byte and so reads past the end of a
// text cut inside one; it is given only text that is whole UTF-8, followed
// by zero bytes, and never more than a manifest can need.

#include <stddef.h>

#include <string>

class TiXmlDocument;

namespace manifest_text {

// Largest manifest (and check answer) taken: a release lists each file once
// in a line of well under 1 KiB.
constexpr size_t kMaxManifestBytes = 4u << 20;

// True when `text` is complete, well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF, no zero byte).
bool IsWholeUtf8(const std::string& text);

// Parses the file at `path` into `doc` as TinyXML's LoadFile would (line ends
// made "\n", the encoding taken from the text), when it is a file of at most
// kMaxManifestBytes holding whole UTF-8; false otherwise or on a parse error.
bool Load(TiXmlDocument& doc, const std::string& path);

}  // namespace manifest_text

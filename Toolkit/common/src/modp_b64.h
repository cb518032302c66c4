#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). The
// encoder is the one every part of the system writes Base64 with; the decoder
// accepts standard text only. Readers that must take looser text keep their
// own decoders.

#include <cstddef>
#include <string>

// Writes the text of `len` bytes and a terminating zero byte into `dest`, which
// needs (len + 2) / 3 * 4 + 1 bytes; returns the text length.
int modp_b64_encode(char* dest, const char* src, int len);

// Decodes `len` characters into `dest`, which needs len / 4 * 3 + 3 bytes;
// returns the byte count, 0 for `len` 0, or -1 when the text is rejected (a
// length that is not a multiple of 4, a character outside the alphabet, or an
// "=" anywhere but the last one or two places).
int modp_b64_decode(char* dest, const char* src, int len);

// The same two over strings, for any size: the text of `len` bytes at `src`;
// and `bytes` := the decoded text, or false with `bytes` untouched when the
// text is rejected as above.
std::string modp_b64_encode(const void* src, size_t len);
bool modp_b64_decode(const std::string& text, std::string& bytes);

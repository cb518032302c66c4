#pragma once

// Decoding of toolkit log files: walks the blocks, inflates compressed
// payloads, deciphers encrypted ones when the private key is given, and
// gives back the text. A damaged stretch of the file is reported and the walk
// goes on with the next block that is whole.
//
//   vorn::logreader::Result r = vorn::logreader::ReadLogFile(path);
//   for (const std::string& line : r.Lines()) ...

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vorn::logreader {

struct Block {
    size_t offset = 0;  // of the header in the file
    uint8_t start = 0;  // start byte, 0x06..0x09
    uint16_t seq = 0;
    int begin_hour = 0;
    int end_hour = 0;
    std::string text;  // the decoded payload
};

struct Result {
    bool opened = false;                     // false when the file could not be read
    std::vector<Block> blocks;               // every whole block, in file order
    std::vector<std::string> errors;         // one text per damaged stretch or undecodable block
    std::string Text() const;                // every block's text, in order
    std::vector<std::string> Lines() const;  // Text() split at line breaks, without them
};

// `private_key_hex`: 64 hexadecimal digits, or empty when no key is at hand.
Result Decode(const std::string& bytes, const std::string& private_key_hex = std::string());
Result ReadLogFile(const std::string& path, const std::string& private_key_hex = std::string());

// The decoded text lines of a file; empty when it cannot be read.
std::vector<std::string> ReadLogLines(const std::string& path,
                                      const std::string& private_key_hex = std::string());

}  // namespace vorn::logreader

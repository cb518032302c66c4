#include "log/src/log_reader.h"

#include <stdio.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "log/crypt/log_crypt.h"

namespace vorn::logreader {

namespace {

uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool WholeBlockAt(const std::string& bytes, size_t pos, uint32_t& len) {
    const size_t header = log_magic::kHeaderLen;
    if (pos + header + log_magic::kTailerLen > bytes.size()) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + pos;
    if (!log_magic::IsStart(p[0])) return false;
    len = ReadLE32(p + 5);
    if (uint64_t(len) + header + log_magic::kTailerLen > bytes.size() - pos) return false;
    return p[3] < 24 && p[4] < 24 && uint8_t(bytes[pos + header + len]) == log_magic::kMagicEnd;
}

// A block whose end is the file's end or another block's start.
bool ChainedBlockAt(const std::string& bytes, size_t pos, uint32_t& len) {
    if (!WholeBlockAt(bytes, pos, len)) return false;
    size_t next = pos + log_magic::kHeaderLen + len + log_magic::kTailerLen;
    return next == bytes.size() || log_magic::IsStart(uint8_t(bytes[next]));
}

// The first position after a given one where a chained block starts. The
// walk asks with positions that only grow, so the search resumes where the
// last one ended: every position of the file is tested at most once, and a
// crafted file cannot make the walk quadratic.
class ChainedFinder {
public:
    explicit ChainedFinder(const std::string& bytes) : m_bytes(bytes) {}

    // The first q > pos with a chained block at q, or the file's size.
    size_t FirstAfter(size_t pos) {
        if (m_found > pos && m_from <= pos + 1) return m_found;
        size_t q = pos + 1;
        uint32_t len = 0;
        while (q < m_bytes.size() && !ChainedBlockAt(m_bytes, q, len)) ++q;
        m_from = pos + 1;
        m_found = q;
        return q;
    }

private:
    const std::string& m_bytes;
    size_t m_from = 0;   // the search covered (m_from - 1, m_found]
    size_t m_found = 0;  // first chained position at or after m_from
};

// A torn block can look whole by borrowing the bytes of the next one; when a
// properly chained block starts inside it, the torn one is the damage.
bool AcceptBlockAt(const std::string& bytes, size_t pos, uint32_t& len, ChainedFinder& chained) {
    if (!WholeBlockAt(bytes, pos, len)) return false;
    if (ChainedBlockAt(bytes, pos, len)) return true;
    size_t end = pos + log_magic::kHeaderLen + len + log_magic::kTailerLen;
    return chained.FirstAfter(pos) >= end;
}

// Text that was never enciphered: no control bytes but line breaks and tabs.
bool LooksPlain(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 && c != '\n' && c != '\t' && c != '\r') return false;
    return true;
}

void Decipher(std::string& payload, const uint8_t key[16]) {
    uint32_t k[4];
    for (int i = 0; i < 4; ++i) k[i] = ReadLE32(key + 4 * i);
    uint8_t* p = reinterpret_cast<uint8_t*>(&payload[0]);
    for (size_t i = 0; i + 8 <= payload.size(); i += 8) {
        uint32_t v[2] = {ReadLE32(p + i), ReadLE32(p + i + 4)};
        LogCrypt::TeaDecipher(v, k);
        WriteLE32(p + i, v[0]);
        WriteLE32(p + i + 4, v[1]);
    }
}

// One raw deflate stream per block, sync-flushed and never finished.
bool Inflate(const std::string& in, std::string& out) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    char chunk[16384];
    bool ok = true;
    while (true) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof(chunk);
        int ret = inflate(&zs, Z_SYNC_FLUSH);
        out.append(chunk, sizeof(chunk) - zs.avail_out);
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK && ret != Z_BUF_ERROR) {
            ok = false;
            break;
        }
        if (zs.avail_in == 0 && zs.avail_out != 0) break;
        if (ret == Z_BUF_ERROR && zs.avail_out != 0) break;
    }
    inflateEnd(&zs);
    return ok;
}

}  // namespace

std::string Result::Text() const {
    std::string text;
    for (const Block& b : blocks) text += b.text;
    return text;
}

std::vector<std::string> Result::Lines() const {
    std::vector<std::string> lines;
    std::string text = Text();
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

Result Decode(const std::string& bytes, const std::string& private_key_hex) {
    Result result;
    result.opened = true;
    uint8_t priv[32];
    bool have_key = !private_key_hex.empty() && LogCrypt::ParseKeyText(private_key_hex.c_str(), 32, priv);
    if (!private_key_hex.empty() && !have_key)
        result.errors.push_back("the private key is not 64 hex digits");

    size_t pos = 0;
    char msg[256];
    ChainedFinder chained(bytes);
    while (pos < bytes.size()) {
        uint32_t len = 0;
        if (!AcceptBlockAt(bytes, pos, len, chained)) {
            size_t bad = pos;
            do {
                ++pos;
            } while (pos < bytes.size() && !AcceptBlockAt(bytes, pos, len, chained));
            snprintf(msg, sizeof(msg), "damaged block at offset %zu: %zu bytes skipped", bad, pos - bad);
            result.errors.push_back(msg);
            continue;
        }
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + pos;
        Block block;
        block.offset = pos;
        block.start = p[0];
        block.seq = uint16_t(p[1] | p[2] << 8);
        block.begin_hour = p[3];
        block.end_hour = p[4];
        std::string payload = bytes.substr(pos + log_magic::kHeaderLen, len);
        bool ok = true;
        if (log_magic::IsCryptForm(block.start)) {
            // A sync-form encrypted block is either a plain single line or an
            // uncompressed enciphered buffer; the payload tells which.
            bool enciphered = block.start == log_magic::kMagicStartAsyncCrypt || !LooksPlain(payload);
            if (enciphered) {
                uint8_t key[16];
                if (!have_key) {
                    snprintf(msg, sizeof(msg), "encrypted block at offset %zu: no private key", pos);
                    result.errors.push_back(msg);
                    ok = false;
                } else if (!LogCrypt::SharedCipherKey(priv, p + log_magic::kKeyOffset, key)) {
                    snprintf(msg, sizeof(msg), "encrypted block at offset %zu: bad public key", pos);
                    result.errors.push_back(msg);
                    ok = false;
                } else {
                    Decipher(payload, key);
                }
            }
        }
        if (ok && log_magic::IsCompressedForm(block.start)) {
            std::string text;
            if (!Inflate(payload, text)) {
                snprintf(msg, sizeof(msg), "damaged compressed payload at offset %zu", pos);
                result.errors.push_back(msg);
            }
            block.text = std::move(text);
        } else if (ok) {
            block.text = std::move(payload);
        }
        result.blocks.push_back(std::move(block));
        pos += log_magic::kHeaderLen + len + log_magic::kTailerLen;
    }
    return result;
}

Result ReadLogFile(const std::string& path, const std::string& private_key_hex) {
    // A folder opens as a stream but cannot be read: only a regular file is a log.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return Result();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result();
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return Result();
    }
    return Decode(bytes, private_key_hex);
}

std::vector<std::string> ReadLogLines(const std::string& path, const std::string& private_key_hex) {
    return ReadLogFile(path, private_key_hex).Lines();
}

}  // namespace vorn::logreader

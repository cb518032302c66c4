/*
 * Frames log payloads as a header, the payload and a tail byte, enciphers payload groups with TEA,
 * and finds the byte range of an hour span in a log file. The constructor makes a fresh secp256k1
 * key pair and combines its private half with the given public key into the cipher key.
 * SetHeaderInfo stores the public half in the header, from which the holder of the other private
 * key derives the same cipher key through SharedCipherKey. A header has to be written before its
 * length or hour is updated, since those updates change fields already in place.
 */
#include "log/crypt/log_crypt.h"

#include <errno.h>
#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>

#include "autobuffer.h"

namespace {

// Both TEA directions share these two values; data enciphered with other ones can't be deciphered
// here.
const uint32_t kTeaDelta = 0x9E3779B9;
const int kTeaCycles = 16;

// One counter for the whole process; async-form headers are made under the
// appender's buffer lock.
uint16_t s_seq = 0;

// Assembling the value from bytes makes it independent of host byte order and alignment: 2C 01 00
// 00 reads as 300.
uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int LocalHour() {
    time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    return tm_now.tm_hour;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The shared secret is the raw x coordinate, not the library's default hash of it.
int CopyX(unsigned char* output, const unsigned char* x32, const unsigned char*, void*) {
    memcpy(output, x32, 32);
    return 1;
}

// The static is created once, on first use, and stays for the life of the process. It is null if
// creation failed, so callers test it before ParsePublic, which passes it on unchecked.
secp256k1_context* Context() {
    static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    return ctx;
}

bool ParsePublic(const uint8_t pub[64], secp256k1_pubkey& key) {
    unsigned char full[65];
    // 0x04 marks an uncompressed point in the standard encoding. Keys travel without it as 64
    // bytes, so it is put back for parsing, which also rejects coordinates that are not on the
    // curve.
    full[0] = 0x04;
    memcpy(full + 1, pub, 64);
    return secp256k1_ec_pubkey_parse(Context(), &key, full, sizeof(full)) == 1;
}

}  // namespace

// Two digits make one byte: "1f" gives 1 << 4 | 15 = 31. A bad digit is found only when reached,
// so `out` may be partly written when the result is false.
bool LogCrypt::ParseKeyText(const char* text, size_t expect_bytes, uint8_t* out) {
    if (text == nullptr) return false;
    size_t len = strnlen(text, 256);
    if (len != expect_bytes * 2) return false;
    for (size_t i = 0; i < expect_bytes; ++i) {
        int hi = HexValue(text[2 * i]);
        int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = uint8_t(hi << 4 | lo);
    }
    return true;
}

bool LogCrypt::MakeKeyPair(uint8_t priv[32], uint8_t pub[64]) {
    secp256k1_context* ctx = Context();
    if (ctx == nullptr) return false;
    // A random 32-byte value is a valid private key only if it is neither zero nor at least the
    // group order. Such a miss is extremely rare, and a new draw replaces it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        size_t got = 0;
        while (got < 32) {
            // getrandom may be interrupted or return fewer bytes than asked, so the loop continues
            // from what it already has.
            ssize_t n = getrandom(priv + got, 32 - got, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            got += size_t(n);
        }
        if (!secp256k1_ec_seckey_verify(ctx, priv)) continue;
        secp256k1_pubkey key;
        if (!secp256k1_ec_pubkey_create(ctx, &key, priv)) continue;
        unsigned char full[65];
        size_t full_len = sizeof(full);
        secp256k1_ec_pubkey_serialize(ctx, full, &full_len, &key, SECP256K1_EC_UNCOMPRESSED);
        memcpy(pub, full + 1, 64);
        return true;
    }
    return false;
}

// ECDH gives both sides the same point, since each multiplies the other's public key by its own
// private key. The cipher key is the first 16 bytes of that point's x coordinate. On failure `key`
// is left unwritten.
bool LogCrypt::SharedCipherKey(const uint8_t priv[32], const uint8_t peer_pub[64], uint8_t key[16]) {
    secp256k1_context* ctx = Context();
    secp256k1_pubkey peer;
    if (ctx == nullptr || !ParsePublic(peer_pub, peer)) return false;
    unsigned char secret[32];
    if (!secp256k1_ecdh(ctx, secret, &peer, priv, CopyX, nullptr)) return false;
    memcpy(key, secret, 16);
    memset(secret, 0, sizeof(secret));
    return true;
}

// Each cycle changes `l` from `r`, then `r` from the new `l`, with unsigned arithmetic wrapping
// modulo 2^32. That order fixes the one in which TeaDecipher must undo the steps.
void LogCrypt::TeaEncipher(uint32_t v[2], const uint32_t k[4]) {
    uint32_t l = v[0], r = v[1], sum = 0;
    for (int i = 0; i < kTeaCycles; ++i) {
        sum += kTeaDelta;
        l += ((r << 4) + k[0]) ^ (r + sum) ^ ((r >> 5) + k[1]);
        r += ((l << 4) + k[2]) ^ (l + sum) ^ ((l >> 5) + k[3]);
    }
    v[0] = l;
    v[1] = r;
}

void LogCrypt::TeaDecipher(uint32_t v[2], const uint32_t k[4]) {
    // Starts from the sum the encipherment ended with: 16 times the delta, cut to 32 bits, is
    // 0xE3779B90. The cycles then run backwards, `r` before `l`, and the sum shrinks only after
    // both have used it.
    uint32_t l = v[0], r = v[1], sum = kTeaDelta * uint32_t(kTeaCycles);
    for (int i = 0; i < kTeaCycles; ++i) {
        r -= ((l << 4) + k[2]) ^ (l + sum) ^ ((l >> 5) + k[3]);
        l -= ((r << 4) + k[0]) ^ (r + sum) ^ ((r >> 5) + k[1]);
        sum -= kTeaDelta;
    }
    v[0] = l;
    v[1] = r;
}

// Any failure leaves the object in plain mode with an all-zero public key field; callers learn of
// it through IsCrypt.
LogCrypt::LogCrypt(const char* pubkey) {
    uint8_t server_pub[64];
    if (!ParseKeyText(pubkey, 64, server_pub)) return;
    uint8_t priv[32];
    uint8_t key[16];
    // MakeKeyPair fills client_pubkey_ before the shared key is known, so a later failure has to
    // clear it again, or plain headers would carry a key.
    if (!MakeKeyPair(priv, client_pubkey_) || !SharedCipherKey(priv, server_pub, key)) {
        memset(client_pubkey_, 0, sizeof(client_pubkey_));
        memset(priv, 0, sizeof(priv));
        return;
    }
    memset(priv, 0, sizeof(priv));
    // The key words are loaded little-endian, so a reader has to split its 16 bytes in the same
    // way.
    for (int i = 0; i < 4; ++i) tea_key_[i] = ReadLE32(key + 4 * i);
    memset(key, 0, sizeof(key));
    is_crypt_ = true;
}

// Needs 73 writable bytes at `data`, and overwrites them all.
void LogCrypt::SetHeaderInfo(char* data, bool is_async) {
    uint8_t* p = reinterpret_cast<uint8_t*>(data);
    if (is_async) {
        p[0] = is_crypt_ ? log_magic::kMagicStartAsyncCrypt : log_magic::kMagicStartAsyncPlain;
        // The 16-bit counter wraps from 65535 to 0 and is moved on to 1, because 0 stands for the
        // sync form.
        if (++s_seq == 0) s_seq = 1;
        seq_ = s_seq;
    } else {
        p[0] = is_crypt_ ? log_magic::kMagicStartSyncCrypt : log_magic::kMagicStartSyncPlain;
        seq_ = 0;
    }
    p[1] = uint8_t(seq_);
    p[2] = uint8_t(seq_ >> 8);
    // The hour is read once so that begin and end agree in a new block even if the clock passes
    // the hour here.
    int hour = LocalHour();
    p[3] = uint8_t(hour);
    p[4] = uint8_t(hour);
    // UpdateLogLen adds to the stored value, so a new block must start from zero.
    WriteLE32(p + 5, 0);
    memcpy(p + log_magic::kKeyOffset, client_pubkey_, log_magic::kKeyLen);
}

void LogCrypt::SetTailerInfo(char* data) { *data = char(log_magic::kMagicEnd); }

// 0 means either an empty payload or no header; Fix tells the two apart.
uint32_t LogCrypt::GetLogLen(const char* data, size_t len) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    if (data == nullptr || len < log_magic::kHeaderLen || !log_magic::IsStart(p[0])) return 0;
    return ReadLE32(p + 5);
}

// Lets a payload grow in steps: a stored 100 plus 28 becomes 128. Without a valid start byte the
// old field is ignored and counting begins at 0. The caller must provide at least the first 9
// header bytes.
void LogCrypt::UpdateLogLen(char* data, uint32_t add_len) {
    uint8_t* p = reinterpret_cast<uint8_t*>(data);
    uint32_t current = log_magic::IsStart(p[0]) ? ReadLE32(p + 5) : 0;
    WriteLE32(p + 5, current + add_len);
}

// Only the completion hour moves; the begin hour stays, so a block begun at 9 and extended at 10
// covers 9 to 10.
void LogCrypt::UpdateLogHour(char* data) { reinterpret_cast<uint8_t*>(data)[4] = uint8_t(LocalHour()); }

bool LogCrypt::GetLogHour(const char* data, size_t len, int& begin_hour, int& end_hour) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    if (data == nullptr || len < log_magic::kHeaderLen) return false;
    if (p[0] != log_magic::kMagicStartSyncCrypt && p[0] != log_magic::kMagicStartAsyncCrypt) return false;
    begin_hour = p[3];
    end_hour = p[4];
    return true;
}

bool LogCrypt::Fix(char* data, size_t len, bool& is_async, uint32_t& raw_log_len) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    is_async = false;
    if (data == nullptr || len < log_magic::kHeaderLen || !log_magic::IsStart(p[0])) return false;
    raw_log_len = ReadLE32(p + 5);
    // Takes over the block's own number for SeqNumber. The process-wide counter is untouched, so
    // the next async header still continues from that counter.
    seq_ = uint16_t(p[1] | p[2] << 8);
    return true;
}

void LogCrypt::CryptSyncLog(const char* data, size_t len, AutoBuffer& out) {
    // A 5-byte line takes 73 + 5 + 1 = 79 bytes.
    size_t total = log_magic::kHeaderLen + len + log_magic::kTailerLen;
    out.AllocWrite(total, false);
    char* p = static_cast<char*>(out.Ptr());
    SetHeaderInfo(p, false);
    memcpy(p + log_magic::kHeaderLen, data, len);
    UpdateLogLen(p, uint32_t(len));
    SetTailerInfo(p + log_magic::kHeaderLen + len);
    out.Length(0, total);
}

// Groups don't depend on each other, so a growing payload can be enciphered in steps, provided
// each step starts on a group boundary and no group is passed twice. For 20 bytes, 16 are
// enciphered and 4 returned; the caller can pass those again once more bytes follow. In plain mode
// the result is 0 and the data is unchanged.
size_t LogCrypt::EncipherInPlace(char* data, size_t len) const {
    if (!is_crypt_) return 0;
    uint8_t* p = reinterpret_cast<uint8_t*>(data);
    size_t whole = len / 8 * 8;
    for (size_t i = 0; i < whole; i += 8) {
        uint32_t v[2] = {ReadLE32(p + i), ReadLE32(p + i + 4)};
        TeaEncipher(v, tea_key_);
        WriteLE32(p + i, v[0]);
        WriteLE32(p + i + 4, v[1]);
    }
    return len - whole;
}

void LogCrypt::CryptAsyncLog(const char* data, size_t len, AutoBuffer& out, size_t& remain_nocrypt_len) {
    out.AllocWrite(len, false);
    memcpy(out.Ptr(), data, len);
    out.Length(0, len);
    remain_nocrypt_len = is_crypt_ ? EncipherInPlace(static_cast<char*>(out.Ptr()), len) : 0;
}

// Walks the file block by block and returns offsets with the end exclusive. For hours 9 to 10 and
// blocks of hours 8, 9 and 10, the range starts at the second block and ends where the third
// starts. Messages are appended to `err_msg`, not replaced.
bool LogCrypt::GetPeriodLogs(const char* log_path, int begin_hour, int end_hour, unsigned long& begin_pos,
                             unsigned long& end_pos, std::string& err_msg) {
    char msg[1024];
    if (log_path == nullptr || end_hour <= begin_hour) {
        snprintf(msg, sizeof(msg), "NULL == _logPath || _endHour <= _beginHour, %d, %d", begin_hour,
                 end_hour);
        err_msg += msg;
        return false;
    }
    begin_pos = 0;
    end_pos = 0;
    long file_size = 0;
    bool begin_found = false;
    auto finish = [&](const char* reason) {
        // `reason` may point into `msg`, so it has to be appended before the next line overwrites
        // that buffer.
        if (reason != nullptr) err_msg += reason;
        snprintf(msg, sizeof(msg), "begintpos:%lu, endpos:%lu, filesize:%ld.", begin_pos, end_pos, file_size);
        err_msg += msg;
        return false;
    };
    FILE* file = fopen(log_path, "rb");
    if (file == nullptr) {
        snprintf(msg, sizeof(msg), "open file fail:%s", strerror(errno));
        return finish(msg);
    }
    // Closes the file on every return below, including the early ones through `finish`.
    struct Closer {
        FILE* f;
        ~Closer() { fclose(f); }
    } closer{file};
    if (fseek(file, 0, SEEK_END) != 0) {
        snprintf(msg, sizeof(msg), "fseek(file, 0, SEEK_END):%s", strerror(errno));
        return finish(msg);
    }
    file_size = ftell(file);
    if (fseek(file, 0, SEEK_SET) != 0) {
        snprintf(msg, sizeof(msg), "fseek(file, 0, SEEK_SET) error:%s", strerror(errno));
        return finish(msg);
    }
    char header[log_magic::kHeaderLen];
    while (true) {
        long before_len = ftell(file);
        // The smallest block is 74 bytes, so a shorter remainder can't hold one. If a start was
        // found, the range runs to the end of the file, remainder included; otherwise the search
        // fails.
        if (before_len + long(log_magic::kHeaderLen + log_magic::kTailerLen) > file_size) {
            if (begin_found) {
                end_pos = static_cast<unsigned long>(file_size);
                break;
            }
            return finish("ftell(file) + __GetHeaderLen() + sizeof(kMagicEnd)) > file_size error");
        }
        if (fread(header, 1, sizeof(header), file) != sizeof(header)) {
            snprintf(msg, sizeof(msg),
                     "fread(buff.Ptr(), 1, __GetHeaderLen(), file) error:%s, before_len:%ld.",
                     strerror(errno), before_len);
            return finish(msg);
        }
        uint8_t start = uint8_t(header[0]);
        uint32_t len = ReadLE32(reinterpret_cast<uint8_t*>(header) + 5);
        bool accepted = false;
        // A start byte alone may be a chance match in payload or damaged data. The claimed length
        // must also fit in the file, and the tail byte must stand where that length says.
        if (log_magic::IsStart(start) &&
            before_len + long(log_magic::kHeaderLen) + long(len) + long(log_magic::kTailerLen) <= file_size) {
            if (fseek(file, long(len), SEEK_CUR) != 0) {
                snprintf(msg, sizeof(msg), "fseek(file, len, SEEK_CUR):%s, before_len:%ld, len:%u.",
                         strerror(errno), before_len, len);
                return finish(msg);
            }
            char end = 1;
            if (fread(&end, 1, 1, file) != 1) {
                snprintf(msg, sizeof(msg), "fread(&end, 1, 1, file) err:%s, before_len:%ld, len:%u.",
                         strerror(errno), before_len, len);
                return finish(msg);
            }
            accepted = end == char(log_magic::kMagicEnd);
        }
        if (!accepted) {
            // Resumes one byte further on, not past the claimed length, because that length may be
            // garbage and skipping it could jump over a real block.
            if (fseek(file, before_len + 1, SEEK_SET) != 0) {
                snprintf(msg, sizeof(msg), "fseek(file, before_len+1, SEEK_SET) err:%s, before_len:%ld.",
                         strerror(errno), before_len);
                return finish(msg);
            }
            continue;
        }
        int block_begin = 0, block_end = 0;
        if (!GetLogHour(header, sizeof(header), block_begin, block_end)) {
            snprintf(msg, sizeof(msg),
                     "__GetLogHour(buff.Ptr(), buff.Length(), beginHour, endHour) err, before_len:%ld.",
                     before_len);
            return finish(msg);
        }
        // The position is now just past the tail byte, which is the exclusive end if this block
        // closes the range.
        long after_len = ftell(file);
        // The first block still active at or after `begin_hour` opens the range, even if it was
        // begun earlier.
        if (!begin_found && (block_end >= begin_hour)) {
            begin_pos = static_cast<unsigned long>(before_len);
            begin_found = true;
        }
        if (begin_found) {
            // A block begun at or after `end_hour` is left out, while one that merely runs into it
            // is kept whole by the next test.
            if (block_begin >= end_hour) {
                end_pos = static_cast<unsigned long>(before_len);
                break;
            }
            if (block_end >= end_hour) {
                end_pos = static_cast<unsigned long>(after_len);
                break;
            }
        }
    }
    // If the block that opened the range already begins at or after `end_hour`, both positions are
    // equal. That empty range is reported as false, with only the positions and file size in the
    // message.
    if (begin_pos < end_pos) return true;
    return finish(nullptr);
}

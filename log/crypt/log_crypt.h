#pragma once

// The framing of every toolkit log block and its optional encryption.
//
// A block is a 73-byte header, the payload and a tail byte 0x00:
//
//   offset 0   start byte (kMagicStart*)
//          1   sequence number, uint16 little-endian (0 for the sync form)
//          3   local hour at which the block was begun
//          4   local hour at which it was completed
//          5   payload length, uint32 little-endian
//          9   this process's 64-byte public key when encrypting, zeros otherwise
//          73  payload
//
// The sync form (0x06 encrypted, 0x08 plain) carries uncompressed payloads,
// the async form (0x07, 0x09) raw-deflate payloads with a running sequence
// number. Encrypted payloads are enciphered in groups of 8 bytes from the
// start; the last 0..7 bytes stay plain.

#include <stddef.h>
#include <stdint.h>

#include <string>

class AutoBuffer;

namespace log_magic {
const uint8_t kMagicStartSyncCrypt = 0x06;
const uint8_t kMagicStartAsyncCrypt = 0x07;
const uint8_t kMagicStartSyncPlain = 0x08;
const uint8_t kMagicStartAsyncPlain = 0x09;
const uint8_t kMagicEnd = 0x00;

inline bool IsStart(uint8_t b) { return b >= kMagicStartSyncCrypt && b <= kMagicStartAsyncPlain; }
inline bool IsCompressedForm(uint8_t b) { return b == kMagicStartAsyncCrypt || b == kMagicStartAsyncPlain; }
inline bool IsCryptForm(uint8_t b) { return b == kMagicStartSyncCrypt || b == kMagicStartAsyncCrypt; }

const size_t kHeaderLen = 73;
const size_t kTailerLen = 1;
const size_t kKeyOffset = 9;
const size_t kKeyLen = 64;
}  // namespace log_magic

class LogCrypt {
public:
    // Encryption is on only when `pubkey` is 128 hexadecimal digits naming a
    // point of secp256k1 (X then Y, big-endian) and a key pair could be made.
    explicit LogCrypt(const char* pubkey);
    virtual ~LogCrypt() {}

    LogCrypt(const LogCrypt&) = delete;
    LogCrypt& operator=(const LogCrypt&) = delete;

    static uint32_t GetHeaderLen() { return log_magic::kHeaderLen; }
    static uint32_t GetTailerLen() { return log_magic::kTailerLen; }

    // Writes a fresh header; the async form takes the next running sequence
    // number (1..65535, 0 skipped), which the caller serialises.
    void SetHeaderInfo(char* data, bool is_async);
    void SetTailerInfo(char* data);

    static uint32_t GetLogLen(const char* data, size_t len);
    static void UpdateLogLen(char* data, uint32_t add_len);
    static void UpdateLogHour(char* data);
    static bool GetLogHour(const char* data, size_t len, int& begin_hour, int& end_hour);

    // Reads a header left in memory: true with its payload length when one is there.
    bool Fix(char* data, size_t len, bool& is_async, uint32_t& raw_log_len);

    // A complete single-line block of `data` at the start of `out` (passed empty).
    void CryptSyncLog(const char* data, size_t len, AutoBuffer& out);
    // Enciphers whole groups of 8 into the start of `out` (passed empty) and
    // copies the rest plain, reporting its length in `remain_nocrypt_len`.
    void CryptAsyncLog(const char* data, size_t len, AutoBuffer& out, size_t& remain_nocrypt_len);

    // The byte range of the blocks between two local hours in a log file.
    static bool GetPeriodLogs(const char* log_path, int begin_hour, int end_hour, unsigned long& begin_pos,
                              unsigned long& end_pos, std::string& err_msg);

    bool IsCrypt() const { return is_crypt_; }
    uint16_t SeqNumber() const { return seq_; }
    const uint8_t* PublicKey() const { return client_pubkey_; }
    // Enciphers the whole groups of 8 of `data` in place; returns the plain rest's length.
    size_t EncipherInPlace(char* data, size_t len) const;

    // The cipher itself, for the log reader beside this writer (src/log_reader.cc).
    static void TeaEncipher(uint32_t v[2], const uint32_t k[4]);
    static void TeaDecipher(uint32_t v[2], const uint32_t k[4]);
    // 128 hex digits to 64 bytes; false for any other text.
    static bool ParseKeyText(const char* text, size_t expect_bytes, uint8_t* out);
    // The 16-byte cipher key of a private key and a peer's 64-byte public key.
    static bool SharedCipherKey(const uint8_t priv[32], const uint8_t peer_pub[64], uint8_t key[16]);
    // A fresh key pair: 32-byte private key, 64-byte public key (X then Y).
    static bool MakeKeyPair(uint8_t priv[32], uint8_t pub[64]);

private:
    uint16_t seq_ = 0;
    uint32_t tea_key_[4] = {0, 0, 0, 0};
    uint8_t client_pubkey_[64] = {0};
    bool is_crypt_ = false;
};

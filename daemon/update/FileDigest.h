#pragma once

#include <stddef.h>

#include <memory>
#include <string>

// A streaming MD5, SHA-1 or SHA-256 digest, chosen by the length of the
// expected hex text (32, 40 or 64 characters).
class FileDigest {
public:
    // Null when `expectedHex` is no hex digest of a known length.
    static std::unique_ptr<FileDigest> ForChecksum(const std::string& expectedHex);
    ~FileDigest();

    void Update(const void* data, size_t size);
    // Compares the digest with `expectedHex`, letter case ignored.
    bool Matches(const std::string& expectedHex);

private:
    explicit FileDigest(void* ctx) : m_ctx(ctx) {}
    void* m_ctx;
};

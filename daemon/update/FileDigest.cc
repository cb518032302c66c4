#include "daemon/update/FileDigest.h"

#include <ctype.h>
#include <openssl/evp.h>

std::unique_ptr<FileDigest> FileDigest::ForChecksum(const std::string& expectedHex) {
    for (char c : expectedHex) {
        if (!isxdigit(static_cast<unsigned char>(c))) return nullptr;
    }
    const EVP_MD* md = nullptr;
    switch (expectedHex.size()) {
        case 32:
            md = EVP_md5();
            break;
        case 40:
            md = EVP_sha1();
            break;
        case 64:
            md = EVP_sha256();
            break;
        default:
            return nullptr;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    return std::unique_ptr<FileDigest>(new FileDigest(ctx));
}

FileDigest::~FileDigest() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx)); }

void FileDigest::Update(const void* data, size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, size);
}

bool FileDigest::Matches(const std::string& expectedHex) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), digest, &length) != 1) return false;
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    if (text.size() != expectedHex.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != tolower(static_cast<unsigned char>(expectedHex[i]))) return false;
    }
    return true;
}

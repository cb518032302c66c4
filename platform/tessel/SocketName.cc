#include "tessel/SocketName.h"

#include <sys/un.h>

#include <cstdint>
#include <cstdio>

namespace tessel {
namespace {

constexpr size_t kMaxBaseLength = 64;
constexpr size_t kSuffixLength = 5;  // ".sock"
constexpr size_t kHashLength = 17;   // "~" and 16 hex digits

std::string encodePart(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
        if (safe) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// FNV-1a over both texts; the hello compares the full texts, so a collision
// can only keep two channels apart, never join them.
uint64_t hashNames(const std::string& channel, const std::string& peerId) {
    uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](unsigned char c) {
        hash ^= c;
        hash *= 1099511628211ull;
    };
    for (unsigned char c : channel) add(c);
    add(0);
    for (unsigned char c : peerId) add(c);
    return hash;
}

}  // namespace

bool makeSocketName(const std::string& folder, const std::string& channel, const std::string& peerId,
                    SocketName* name) {
    const size_t addressRoom = sizeof(sockaddr_un::sun_path) - 1;  // keep the terminating zero
    if (folder.size() + 1 + kSuffixLength + kHashLength + 8 > addressRoom) return false;
    size_t maxBase = addressRoom - folder.size() - 1 - kSuffixLength;
    if (maxBase > kMaxBaseLength) maxBase = kMaxBaseLength;

    std::string base = encodePart(channel) + "." + encodePart(peerId);
    if (base.size() > maxBase) {
        char hash[kHashLength + 1];
        std::snprintf(hash, sizeof hash, "~%016llx",
                      static_cast<unsigned long long>(hashNames(channel, peerId)));
        base = base.substr(0, maxBase - kHashLength) + hash;
    }
    name->socketPath = folder + "/" + base + ".sock";
    // One lock for the folder: held only while an end connects or binds, and
    // no lock file is left behind per channel.
    name->lockPath = folder + "/meeting.lock";
    return true;
}

}  // namespace tessel

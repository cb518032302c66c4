/*
 * Turns the system's interface address list into records, selected by address family and interface
 * flags. The query functions hand a family and a test to ipv4List, ipv4First or filtered, and
 * these go through walk, which fetches and frees the list; the hotspot lookup picks from the LAN
 * result. Records copy what they keep, because the entries are gone once walk returns. The one
 * piece of shared state is the source pair behind g_source.
 */
#include "network/getifaddrs.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string.h>

#include <atomic>

namespace {

const IfAddrsSource kSystem = {::getifaddrs, ::freeifaddrs};
std::atomic<const IfAddrsSource*> g_source{&kSystem};

// Calls `each` for every entry of the list that has an address of `family`;
// false when there is no list.
template <typename Each>
bool walk(int family, Each each) {
    // Loaded once per walk, so the list is freed by the partner of the function that made it even
    // if another thread installs a different pair meanwhile.
    const IfAddrsSource* source = g_source.load();
    struct ifaddrs* list = nullptr;
    if (source->get(&list) != 0) return false;
    for (struct ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // An interface may be listed without an address, so the null test has to come before
        // sa_family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != family || a->ifa_name == nullptr) continue;
        // Leaves the loop and not the function, so that the list is still freed.
        if (!each(*a)) break;
    }
    source->free(list);
    return true;
}

ifaddrinfo_ipv4_t ipv4Record(const struct ifaddrs& a) {
    ifaddrinfo_ipv4_t record;
    record.ifa_name = a.ifa_name;
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(a.ifa_addr);
    record.ifa_ip = in->sin_addr.s_addr;
    inet_ntop(AF_INET, &in->sin_addr, record.ip, sizeof(record.ip));
    return record;
}

ifaddrinfo_ip_t ipRecord(const struct ifaddrs& a) {
    ifaddrinfo_ip_t record;
    record.ifa_name = a.ifa_name;
    record.ifa_flags = a.ifa_flags;
    if (a.ifa_addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const struct sockaddr_in*>(a.ifa_addr);
        record.ifa_family = kIfAddrFamilyIPv4;
        // Fills 4 of the 16 bytes; the other 12 stay zero from the record's initialiser.
        memcpy(record.ifa_ip, &in->sin_addr, sizeof(in->sin_addr));
        inet_ntop(AF_INET, &in->sin_addr, record.ip, sizeof(record.ip));
    } else {
        const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(a.ifa_addr);
        record.ifa_family = kIfAddrFamilyIPv6;
        memcpy(record.ifa_ip, &in6->sin6_addr, sizeof(in6->sin6_addr));
        inet_ntop(AF_INET6, &in6->sin6_addr, record.ip, sizeof(record.ip));
    }
    return record;
}

bool notLoopback(const struct ifaddrs& a) { return (a.ifa_flags & kIfFlagLoopback) == 0; }
// Flags 0x1043 masked with 0x5a give 0x42, a match; a loopback's 0x49 gives 0x48 and is refused.
bool isLan(const struct ifaddrs& a) { return (a.ifa_flags & kIfLanMask) == kIfLanFlags; }

template <typename Select>
bool ipv4List(std::vector<ifaddrinfo_ipv4_t>& addrs, Select select) {
    if (!walk(AF_INET, [&](const struct ifaddrs& a) {
            if (select(a)) addrs.push_back(ipv4Record(a));
            return true;
        }))
        return false;
    return !addrs.empty();
}

template <typename Select>
bool ipv4First(ifaddrinfo_ipv4_t& addr, Select select) {
    bool found = false;
    // The result of walk can be ignored: without a list, found stays false and addr is untouched.
    // Returning true from the callback goes on to the next entry, false ends the walk at the first
    // match.
    walk(AF_INET, [&](const struct ifaddrs& a) {
        if (!select(a)) return true;
        addr = ipv4Record(a);
        found = true;
        return false;
    });
    return found;
}

bool filtered(int family, std::vector<ifaddrinfo_ip_t>& addrs, unsigned int mask) {
    if (!walk(family, [&](const struct ifaddrs& a) {
            // A caller's mask of 0 adds no condition; 0x10 keeps just the running point-to-point
            // interfaces.
            if ((a.ifa_flags & kIfFilterMask) == kIfFilterFlags && (a.ifa_flags & mask) == mask)
                addrs.push_back(ipRecord(a));
            return true;
        }))
        return false;
    return !addrs.empty();
}

}  // namespace

// Stores the pointer and not a copy, so the pair must outlive every walk that may use it.
void getifaddrs_set_source(const IfAddrsSource* source) { g_source = source != nullptr ? source : &kSystem; }

bool getifaddrs_ipv4(std::vector<ifaddrinfo_ipv4_t>& _addrs) { return ipv4List(_addrs, notLoopback); }
bool getifaddrs_ipv4(ifaddrinfo_ipv4_t& _addr) { return ipv4First(_addr, notLoopback); }
bool getifaddrs_ipv4_lan(std::vector<ifaddrinfo_ipv4_t>& _addrs) { return ipv4List(_addrs, isLan); }
bool getifaddrs_ipv4_lan(ifaddrinfo_ipv4_t& _addr) { return ipv4First(_addr, isLan); }

bool getifaddrs_ipv4_filter(std::vector<ifaddrinfo_ip_t>& _addrs, unsigned int _flags_mask) {
    return filtered(AF_INET, _addrs, _flags_mask);
}

bool getifaddrs_ipv6_filter(std::vector<ifaddrinfo_ip_t>& _addrs, unsigned int _flags_mask) {
    return filtered(AF_INET6, _addrs, _flags_mask);
}

bool getifaddrs_ipv4_hotspot(std::string& _ifname, std::string& _ifip) {
    std::vector<ifaddrinfo_ipv4_t> lan;
    if (!getifaddrs_ipv4_lan(lan)) return false;
    // The word may stand anywhere in the name: "bridge0" and "mybridge1" match, "br0" does not.
    // Both outputs keep their values unless an entry matches.
    for (const ifaddrinfo_ipv4_t& entry : lan) {
        if (entry.ifa_name.size() < 6 || entry.ifa_name.find("bridge") == std::string::npos) continue;
        _ifname = entry.ifa_name;
        _ifip = entry.ip;
        return true;
    }
    return false;
}

extern "C" void comm_export_symbols_1(void) {}
extern "C" void comm_export_symbols_2(void) {}

#pragma once

// The machine's IPv4 and IPv6 interface lists. Each function asks the system
// for the interface address list once, walks it in the system's order and
// frees it. The vector forms append to the given vector without clearing it
// and give true when the vector is not empty afterwards; the single forms fill
// the record from the first match and give true, or give false. When the
// system cannot produce the list, every function gives false and changes
// nothing.

#include <stdint.h>

#include <string>
#include <vector>

struct ifaddrs;

// Address families as the records carry them: IPv6 keeps its number of the
// system this interface was designed on, whatever the local AF_INET6 is.
const int kIfAddrFamilyIPv4 = 2;
const int kIfAddrFamilyIPv6 = 30;

// Interface flag bits and the masks of the selections below.
const unsigned kIfFlagBroadcast = 0x2;
const unsigned kIfFlagLoopback = 0x8;
const unsigned kIfFlagPointToPoint = 0x10;
const unsigned kIfFlagRunning = 0x40;
// LAN: broadcast and running set, loopback and point-to-point clear.
const unsigned kIfLanMask = 0x5a;
const unsigned kIfLanFlags = 0x42;
// Filter: running set, loopback clear.
const unsigned kIfFilterMask = 0x48;
const unsigned kIfFilterFlags = 0x40;

struct ifaddrinfo_ipv4_t {
    std::string ifa_name;
    uint32_t ifa_ip = 0;  // network byte order
    char ip[16] = {};     // dotted form, zero-terminated
};

struct ifaddrinfo_ip_t {
    int ifa_family = 0;  // kIfAddrFamilyIPv4 or kIfAddrFamilyIPv6
    std::string ifa_name;
    uint8_t ifa_ip[16] = {};  // IPv4 in the first 4 bytes, or the IPv6 address
    char ip[64] = {};         // text form, zero-terminated
    unsigned int ifa_flags = 0;
};

// IPv4, not loopback.
bool getifaddrs_ipv4(std::vector<ifaddrinfo_ipv4_t>& _addrs);
bool getifaddrs_ipv4(ifaddrinfo_ipv4_t& _addr);
// IPv4 on a LAN interface (flags AND kIfLanMask equal kIfLanFlags).
bool getifaddrs_ipv4_lan(std::vector<ifaddrinfo_ipv4_t>& _addrs);
bool getifaddrs_ipv4_lan(ifaddrinfo_ipv4_t& _addr);
// Running, non-loopback interfaces that have every bit of `_flags_mask`.
bool getifaddrs_ipv4_filter(std::vector<ifaddrinfo_ip_t>& _addrs, unsigned int _flags_mask);
bool getifaddrs_ipv6_filter(std::vector<ifaddrinfo_ip_t>& _addrs, unsigned int _flags_mask);
// The first LAN entry whose name contains "bridge" (names shorter than six
// characters are skipped): its name and address text.
bool getifaddrs_ipv4_hotspot(std::string& _ifname, std::string& _ifip);

// Where the address list comes from: the system's getifaddrs and freeifaddrs,
// unless a test installs its own pair (null puts the system's back).
struct IfAddrsSource {
    int (*get)(struct ifaddrs** list);
    void (*free)(struct ifaddrs* list);
};
void getifaddrs_set_source(const IfAddrsSource* source);

extern "C" void comm_export_symbols_1(void);
extern "C" void comm_export_symbols_2(void);

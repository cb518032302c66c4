#include "network/getifaddrs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// One interface address of a table: family 0 is an interface without an address.
struct Row {
    const char* name;
    int family;
    const char* address;
    unsigned flags;
};

const unsigned kUp = IFF_UP, kBroadcast = IFF_BROADCAST, kLoopback = IFF_LOOPBACK, kRunning = IFF_RUNNING,
               kP2P = IFF_POINTOPOINT, kMulticast = IFF_MULTICAST;

std::vector<Row> g_rows;
bool g_fail = false;

struct Node {
    struct ifaddrs entry;
    struct sockaddr_storage address;
    std::string name;
};

int tableGet(struct ifaddrs** list) {
    if (g_fail) return -1;
    struct ifaddrs* head = nullptr;
    struct ifaddrs** tail = &head;
    for (const Row& row : g_rows) {
        Node* node = new Node{};
        node->name = row.name;
        node->entry.ifa_name = &node->name[0];
        node->entry.ifa_flags = row.flags;
        node->entry.ifa_data = node;
        if (row.family == AF_INET) {
            auto* in = reinterpret_cast<struct sockaddr_in*>(&node->address);
            in->sin_family = AF_INET;
            inet_pton(AF_INET, row.address, &in->sin_addr);
            node->entry.ifa_addr = reinterpret_cast<struct sockaddr*>(&node->address);
        } else if (row.family == AF_INET6) {
            auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&node->address);
            in6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, row.address, &in6->sin6_addr);
            node->entry.ifa_addr = reinterpret_cast<struct sockaddr*>(&node->address);
        }
        *tail = &node->entry;
        tail = &node->entry.ifa_next;
    }
    *list = head;
    return 0;
}

void tableFree(struct ifaddrs* list) {
    while (list != nullptr) {
        struct ifaddrs* next = list->ifa_next;
        delete static_cast<Node*>(list->ifa_data);
        list = next;
    }
}

const IfAddrsSource kTable = {tableGet, tableFree};

class InterfaceTable : public ::testing::Test {
protected:
    void SetUp() override {
        g_fail = false;
        getifaddrs_set_source(&kTable);
    }
    void TearDown() override { getifaddrs_set_source(nullptr); }
};

const std::vector<Row> kLoopbackOnly = {
    {"lo", AF_INET, "127.0.0.1", kUp | kLoopback | kRunning},
    {"lo", AF_INET6, "::1", kUp | kLoopback | kRunning},
};

const std::vector<Row> kMachine = {
    {"lo", AF_INET, "127.0.0.1", kUp | kLoopback | kRunning},
    {"eth0", 0, nullptr, kUp | kBroadcast | kRunning | kMulticast},  // the link entry: no address
    {"eth0", AF_INET, "198.51.100.5", kUp | kBroadcast | kRunning | kMulticast},
    {"ppp0", AF_INET, "203.0.113.9", kUp | kP2P | kRunning},
    {"bridge100", AF_INET, "192.0.2.1", kUp | kBroadcast | kRunning},
    {"down0", AF_INET, "198.51.100.77", kUp | kBroadcast},  // no carrier
    {"eth0", AF_INET6, "2001:db8::5", kUp | kBroadcast | kRunning | kMulticast},
    {"lo", AF_INET6, "::1", kUp | kLoopback | kRunning},
};

std::vector<std::string> names(const std::vector<ifaddrinfo_ipv4_t>& list) {
    std::vector<std::string> out;
    for (auto& e : list) out.push_back(e.ifa_name + "=" + e.ip);
    return out;
}

std::vector<std::string> names(const std::vector<ifaddrinfo_ip_t>& list) {
    std::vector<std::string> out;
    for (auto& e : list) out.push_back(e.ifa_name + "=" + e.ip);
    return out;
}

TEST_F(InterfaceTable, LoopbackOnlyFindsNothing) {
    g_rows = kLoopbackOnly;
    std::vector<ifaddrinfo_ipv4_t> v4;
    EXPECT_FALSE(getifaddrs_ipv4(v4));
    EXPECT_TRUE(v4.empty());
    ifaddrinfo_ipv4_t one;
    EXPECT_FALSE(getifaddrs_ipv4(one));
    EXPECT_FALSE(getifaddrs_ipv4_lan(one));
    std::vector<ifaddrinfo_ip_t> any;
    EXPECT_FALSE(getifaddrs_ipv4_filter(any, 0));
    EXPECT_FALSE(getifaddrs_ipv6_filter(any, 0));
    std::string name, ip;
    EXPECT_FALSE(getifaddrs_ipv4_hotspot(name, ip));

    // A filled vector gets nothing appended, and the result is still true.
    std::vector<ifaddrinfo_ipv4_t> filled(1);
    filled[0].ifa_name = "kept";
    EXPECT_TRUE(getifaddrs_ipv4_lan(filled));
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0].ifa_name, "kept");
}

TEST_F(InterfaceTable, SelectionsFollowTheFlagMasksInTheSystemsOrder) {
    g_rows = kMachine;
    std::vector<ifaddrinfo_ipv4_t> v4;
    EXPECT_TRUE(getifaddrs_ipv4(v4));
    EXPECT_EQ(names(v4), (std::vector<std::string>{"eth0=198.51.100.5", "ppp0=203.0.113.9",
                                                   "bridge100=192.0.2.1", "down0=198.51.100.77"}));
    uint32_t expected;
    inet_pton(AF_INET, "198.51.100.5", &expected);
    EXPECT_EQ(v4[0].ifa_ip, expected) << "network byte order";

    ifaddrinfo_ipv4_t first;
    EXPECT_TRUE(getifaddrs_ipv4(first));
    EXPECT_EQ(first.ifa_name, "eth0");

    // LAN: broadcast and running, neither loopback nor point-to-point; appended after what was there.
    std::vector<ifaddrinfo_ipv4_t> lan(1);
    EXPECT_TRUE(getifaddrs_ipv4_lan(lan));
    EXPECT_EQ(names(lan), (std::vector<std::string>{"=", "eth0=198.51.100.5", "bridge100=192.0.2.1"}));

    // Filter: running, not loopback, and every bit of the mask.
    struct {
        unsigned mask;
        std::vector<std::string> want;
    } filters[] = {
        {0, {"eth0=198.51.100.5", "ppp0=203.0.113.9", "bridge100=192.0.2.1"}},
        {kP2P, {"ppp0=203.0.113.9"}},
        {kBroadcast | kMulticast, {"eth0=198.51.100.5"}},
        {kLoopback, {}},
    };
    for (auto& f : filters) {
        std::vector<ifaddrinfo_ip_t> got;
        EXPECT_EQ(getifaddrs_ipv4_filter(got, f.mask), !f.want.empty()) << f.mask;
        EXPECT_EQ(names(got), f.want) << f.mask;
        for (auto& e : got) EXPECT_EQ(e.ifa_family, 2);
    }
    std::vector<ifaddrinfo_ip_t> ppp;
    getifaddrs_ipv4_filter(ppp, kP2P);
    ASSERT_EQ(ppp.size(), 1u);
    EXPECT_EQ(ppp[0].ifa_flags, kUp | kP2P | kRunning);
    uint8_t pppBytes[4] = {203, 0, 113, 9};
    EXPECT_EQ(memcmp(ppp[0].ifa_ip, pppBytes, 4), 0);

    std::vector<ifaddrinfo_ip_t> v6;
    EXPECT_TRUE(getifaddrs_ipv6_filter(v6, 0));
    ASSERT_EQ(names(v6), (std::vector<std::string>{"eth0=2001:db8::5"}));
    EXPECT_EQ(v6[0].ifa_family, 30) << "the record's own IPv6 family number";
    struct in6_addr want6;
    inet_pton(AF_INET6, "2001:db8::5", &want6);
    EXPECT_EQ(memcmp(v6[0].ifa_ip, &want6, 16), 0);

    std::string name, ip;
    EXPECT_TRUE(getifaddrs_ipv4_hotspot(name, ip));
    EXPECT_EQ(name, "bridge100");
    EXPECT_EQ(ip, "192.0.2.1");
}

TEST_F(InterfaceTable, NoListGivesFalseAndChangesNothing) {
    g_fail = true;
    std::vector<ifaddrinfo_ipv4_t> v4(2);
    EXPECT_FALSE(getifaddrs_ipv4(v4));
    EXPECT_EQ(v4.size(), 2u);
    std::vector<ifaddrinfo_ip_t> any(1);
    EXPECT_FALSE(getifaddrs_ipv6_filter(any, 0));
    EXPECT_EQ(any.size(), 1u);
}

TEST(InterfaceList, SystemListIsWalked) {
    std::vector<ifaddrinfo_ip_t> running;
    getifaddrs_ipv4_filter(running, 0);
    for (auto& e : running) {
        EXPECT_EQ(e.ifa_family, 2);
        EXPECT_EQ(e.ifa_flags & 0x48, 0x40u) << e.ifa_name;
        struct in_addr parsed;
        EXPECT_EQ(inet_pton(AF_INET, e.ip, &parsed), 1) << e.ip;
    }
    std::vector<ifaddrinfo_ip_t> v6;
    getifaddrs_ipv6_filter(v6, 0);
    for (auto& e : v6) EXPECT_EQ(e.ifa_family, 30);
}

}  // namespace

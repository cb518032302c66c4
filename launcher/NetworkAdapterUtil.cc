#include "launcher/NetworkAdapterUtil.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ybclient {
namespace {

// The output interface of the IPv4 default route of the main table, asked on
// the route socket `fd`; 0 when there is none. `*error` is the errno of a
// failed request, or of the kernel's error answer.
int defaultRouteInterface(int fd, int* error) {
    struct {
        nlmsghdr header;
        rtmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.rtm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    *error = 0;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) < 0) {
        *error = errno;
        return 0;
    }
    int oif = 0;
    alignas(nlmsghdr) char buffer[32768];
    bool done = false;
    while (!done) {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            *error = n < 0 ? errno : EPIPE;
            break;
        }
        int left = static_cast<int>(n);
        for (nlmsghdr* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_ERROR) {
                const nlmsgerr* answer = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                *error = -answer->error;
                done = true;
                break;
            }
            if (header->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (header->nlmsg_type != RTM_NEWROUTE) continue;
            const rtmsg* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
            if (route->rtm_dst_len != 0 || route->rtm_table != RT_TABLE_MAIN ||
                route->rtm_type != RTN_UNICAST)
                continue;
            int attrLeft = static_cast<int>(RTM_PAYLOAD(header));
            for (const rtattr* attr = RTM_RTA(route); RTA_OK(attr, attrLeft);
                 attr = RTA_NEXT(attr, attrLeft)) {
                if (attr->rta_type == RTA_OIF && oif == 0) std::memcpy(&oif, RTA_DATA(attr), sizeof(int));
            }
        }
    }
    return oif;
}

}  // namespace

// The console lines name the steps of the design this follows: the query of
// the Ethernet interfaces (here the interfaces' socket), the match of the
// primary one (the route socket), the search (the kernel's routes) and each
// interface's own entry (its name and hardware address).
NetworkAdapterUtil::PrimaryAdapter NetworkAdapterUtil::QueryPrimaryAdapter() {
    PrimaryAdapter adapter;
    const int interfaces = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (interfaces < 0) {
        std::printf("IOServiceMatching returned a NULL dictionary.\n");
        return adapter;
    }
    const int routes = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (routes < 0) {
        std::printf("CFDictionaryCreateMutable returned a NULL dictionary.\n");
        close(interfaces);
        return adapter;
    }
    int error = 0;
    const int index = defaultRouteInterface(routes, &error);
    close(routes);
    if (error != 0) {
        std::printf("IOServiceGetMatchingServices returned 0x%08x\n", static_cast<unsigned>(error));
    } else if (index > 0) {
        ifreq request{};
        if (if_indextoname(static_cast<unsigned>(index), request.ifr_name) == nullptr ||
            ioctl(interfaces, SIOCGIFHWADDR, &request) != 0) {
            std::printf("IORegistryEntryGetParentEntry returned 0x%08x\n", static_cast<unsigned>(errno));
        } else {
            adapter.found = true;
            // An interface without an Ethernet address (a tunnel) gives six zeros.
            if (request.ifr_hwaddr.sa_family == ARPHRD_ETHER)
                std::memcpy(adapter.mac.data(), request.ifr_hwaddr.sa_data, adapter.mac.size());
        }
    }
    close(interfaces);
    return adapter;
}

bool NetworkAdapterUtil::FormatMAC(const PrimaryAdapter& adapter, std::wstring& address) {
    if (!adapter.found) return false;
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", adapter.mac[0], adapter.mac[1],
                  adapter.mac[2], adapter.mac[3], adapter.mac[4], adapter.mac[5]);
    address.assign(text, text + 17);
    return true;
}

bool NetworkAdapterUtil::GetEthernetMAC(std::wstring& address) {
    return FormatMAC(QueryPrimaryAdapter(), address);
}

}  // namespace ybclient

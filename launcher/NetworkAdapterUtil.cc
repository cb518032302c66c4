#include "launcher/NetworkAdapterUtil.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace ybclient {
namespace {

// The output interface of the IPv4 default route of the main table; 0 when none.
int defaultRouteInterface() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return 0;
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
    int oif = 0;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) < 0) {
        close(fd);
        return 0;
    }
    alignas(nlmsghdr) char buffer[32768];
    bool done = false;
    while (!done) {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        int left = static_cast<int>(n);
        for (nlmsghdr* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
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
    close(fd);
    return oif;
}

}  // namespace

NetworkAdapterUtil::PrimaryAdapter NetworkAdapterUtil::QueryPrimaryAdapter() {
    PrimaryAdapter adapter;
    const int index = defaultRouteInterface();
    char name[IF_NAMESIZE] = {};
    if (index <= 0 || if_indextoname(static_cast<unsigned>(index), name) == nullptr) return adapter;
    adapter.found = true;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return adapter;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IF_NAMESIZE - 1);
    // An interface without an Ethernet address (a tunnel) gives six zeros.
    if (ioctl(fd, SIOCGIFHWADDR, &request) == 0 && request.ifr_hwaddr.sa_family == ARPHRD_ETHER)
        std::memcpy(adapter.mac.data(), request.ifr_hwaddr.sa_data, adapter.mac.size());
    close(fd);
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

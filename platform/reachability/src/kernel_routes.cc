/*
 * Answers whether an address can be reached by asking the kernel over rtnetlink and turning the
 * route and its interface into reachability flags. kernelFlagsForAddress opens one Netlink socket,
 * finds a route with lookupRoute, or with lookupDefaultRoute for a zero address, and then checks
 * the interface with linkFlags. Errors travel as negative errno values, and only at the end are
 * they split into "no way there" and "could not ask". The change listener is a separate,
 * non-blocking socket that tells only that something changed, not what.
 */
#include "kernel_routes.h"

// <net/if.h> before <linux/if.h>, which it would otherwise contradict.
#include <net/if.h>
//
#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace screach {
namespace {

// An oif of 0 means that no interface was named. gateway is true when the next hop is a router
// rather than the target itself.
struct Route {
    unsigned char type = 0;
    int oif = 0;
    bool gateway = false;
};

// One request socket per question: it lives in the caller's network namespace
// and keeps no state between questions.
class Netlink {
public:
    Netlink() {
        m_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (m_fd < 0) return;
        // When the second runs out, ask returns -EAGAIN, which kernelFlagsForAddress reports as a
        // failed question rather than as an unreachable target.
        struct timeval tv = {1, 0};  // the kernel answers in microseconds; never hang on it
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    ~Netlink() {
        if (m_fd >= 0) close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // Sends `request` and hands every reply message to `each` until the
    // answer ends. Gives 0, or the kernel's negative error.
    template <typename Each>
    int ask(struct nlmsghdr* request, Each each) {
        // The kernel copies this number into its replies, which lets the loop below pass over
        // messages that answer something else.
        static std::atomic<uint32_t> sequence{1};
        request->nlmsg_seq = sequence++;
        struct sockaddr_nl kernel = {};
        kernel.nl_family = AF_NETLINK;
        if (sendto(m_fd, request, request->nlmsg_len, 0, reinterpret_cast<struct sockaddr*>(&kernel),
                   sizeof(kernel)) < 0)
            return -errno;
        // A dump arrives as many messages, possibly over several reads, and ends with NLMSG_DONE.
        // A plain request gets one message and no end marker, so waiting for more would run into
        // the timeout.
        bool dump = request->nlmsg_flags & NLM_F_DUMP;
        std::vector<char> buffer(32768);
        for (;;) {
            ssize_t n = recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                return -errno;
            }
            int left = static_cast<int>(n);
            for (auto* h = reinterpret_cast<struct nlmsghdr*>(buffer.data()); NLMSG_OK(h, left);
                 h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_seq != request->nlmsg_seq) continue;
                if (h->nlmsg_type == NLMSG_DONE) return 0;
                if (h->nlmsg_type == NLMSG_ERROR) {
                    auto* e = static_cast<struct nlmsgerr*>(NLMSG_DATA(h));
                    return e->error;
                }
                each(h);
                if (!dump) return 0;
            }
        }
    }

private:
    int m_fd = -1;
};

// Appends at the aligned end of the message and moves nlmsg_len past the new attribute. The caller
// must have room behind the header: in lookupRoute the first attribute starts at 16 + 12 = 28
// bytes, and an IPv6 address takes 4 + 16 = 20 of the 64 reserved.
void addAttribute(struct nlmsghdr* h, unsigned short type, const void* data, size_t length) {
    auto* a = reinterpret_cast<struct rtattr*>(reinterpret_cast<char*>(h) + NLMSG_ALIGN(h->nlmsg_len));
    a->rta_type = type;
    a->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    memcpy(RTA_DATA(a), data, length);
    h->nlmsg_len = NLMSG_ALIGN(h->nlmsg_len) + RTA_ALIGN(a->rta_len);
}

Route parseRoute(struct nlmsghdr* h) {
    Route route;
    auto* rt = static_cast<struct rtmsg*>(NLMSG_DATA(h));
    route.type = rt->rtm_type;
    int left = static_cast<int>(RTM_PAYLOAD(h));
    for (auto* a = RTM_RTA(rt); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
            memcpy(&route.oif, RTA_DATA(a), sizeof(int));
        } else if (a->rta_type == RTA_GATEWAY || a->rta_type == RTA_VIA) {
            route.gateway = true;
        } else if (a->rta_type == RTA_MULTIPATH && route.oif == 0) {
            // The first next hop stands for the route.
            auto* hop = static_cast<struct rtnexthop*>(RTA_DATA(a));
            if (RTA_PAYLOAD(a) >= sizeof(*hop)) {
                route.oif = hop->rtnh_ifindex;
                // rtnh_len covers the hop's header and its nested attributes. With one IPv4
                // gateway that is 8 + 8 = 16, which leaves 8 bytes to walk.
                int hopLeft = static_cast<int>(hop->rtnh_len) - static_cast<int>(sizeof(*hop));
                for (auto* ha = RTNH_DATA(hop); RTA_OK(ha, hopLeft); ha = RTA_NEXT(ha, hopLeft))
                    if (ha->rta_type == RTA_GATEWAY || ha->rta_type == RTA_VIA) route.gateway = true;
            }
        }
    }
    return route;
}

// The route the kernel would take to `address` (RTM_GETROUTE with RTA_DST).
int lookupRoute(Netlink& nl, const struct sockaddr* address, Route* route) {
    struct {
        struct nlmsghdr h;
        struct rtmsg rt;
        char attributes[64];
    } request = {};
    request.h.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtmsg));
    request.h.nlmsg_type = RTM_GETROUTE;
    request.h.nlmsg_flags = NLM_F_REQUEST;
    request.rt.rtm_family = static_cast<unsigned char>(address->sa_family);
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const struct sockaddr_in*>(address);
        // The full prefix length asks about this one host; for IPv6 it is 128.
        request.rt.rtm_dst_len = 32;
        addAttribute(&request.h, RTA_DST, &in->sin_addr, sizeof(in->sin_addr));
    } else {
        const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(address);
        request.rt.rtm_dst_len = 128;
        addAttribute(&request.h, RTA_DST, &in6->sin6_addr, sizeof(in6->sin6_addr));
    }
    bool found = false;
    int rc = nl.ask(&request.h, [&](struct nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWROUTE) return;
        *route = parseRoute(h);
        found = true;
    });
    if (rc == 0 && !found) rc = -ENETUNREACH;
    return rc;
}

// A unicast default route of `family` in any table but the local one, whose
// interface is up; the first such in the kernel's order.
int lookupDefaultRoute(Netlink& nl, int family, Route* route, std::vector<Route>* all) {
    struct {
        struct nlmsghdr h;
        struct rtmsg rt;
    } request = {};
    request.h.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtmsg));
    request.h.nlmsg_type = RTM_GETROUTE;
    request.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.rt.rtm_family = static_cast<unsigned char>(family);
    // Matches are appended to what the caller's list already holds, which lets one list collect
    // both families. The state of the interfaces is not looked at here; kernelFlagsForAddress does
    // that.
    int rc = nl.ask(&request.h, [&](struct nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWROUTE) return;
        auto* rt = static_cast<struct rtmsg*>(NLMSG_DATA(h));
        // A prefix length of 0 marks a default route. The type check drops defaults that refuse
        // traffic, such as unreachable or blackhole entries.
        if (rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST || rt->rtm_table == RT_TABLE_LOCAL) return;
        all->push_back(parseRoute(h));
    });
    if (rc != 0) return rc;
    if (all->empty()) return -ENETUNREACH;
    *route = all->front();
    return 0;
}

// The interface flags of `index` (IFF_UP, IFF_RUNNING, IFF_POINTOPOINT...).
int linkFlags(Netlink& nl, int index, unsigned* flags) {
    struct {
        struct nlmsghdr h;
        struct ifinfomsg ifi;
    } request = {};
    request.h.nlmsg_len = NLMSG_LENGTH(sizeof(struct ifinfomsg));
    request.h.nlmsg_type = RTM_GETLINK;
    request.h.nlmsg_flags = NLM_F_REQUEST;
    request.ifi.ifi_family = AF_UNSPEC;
    request.ifi.ifi_index = index;
    bool found = false;
    int rc = nl.ask(&request.h, [&](struct nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWLINK) return;
        *flags = static_cast<struct ifinfomsg*>(NLMSG_DATA(h))->ifi_flags;
        found = true;
    });
    if (rc == 0 && !found) rc = -ENODEV;
    return rc;
}

// Any family but AF_INET is read as IPv6, so the caller has to check the family first.
bool isZeroAddress(const struct sockaddr* address) {
    if (address->sa_family == AF_INET)
        return reinterpret_cast<const struct sockaddr_in*>(address)->sin_addr.s_addr == htonl(INADDR_ANY);
    const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(address);
    return IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr);
}

// IFF_UP is the administrator's setting and IFF_RUNNING the working state; an interface with its
// cable pulled can still have the first.
bool carrier(unsigned flags) { return (flags & IFF_UP) && (flags & IFF_RUNNING); }

}  // namespace

bool kernelFlagsForAddress(const struct sockaddr* address, SCNetworkReachabilityFlags* flags) {
    *flags = 0;
    if (address->sa_family != AF_INET && address->sa_family != AF_INET6) return false;
    Netlink nl;
    if (!nl.ok()) return false;
    Route route;
    bool zero = isZeroAddress(address);
    unsigned ifFlags = 0;
    int rc;
    if (zero) {
        // Among several default routes, the first whose interface has a carrier.
        std::vector<Route> all;
        rc = lookupDefaultRoute(nl, address->sa_family, &route, &all);
        // The IPv6 zero address stands for any internet connection: an IPv4
        // one counts when there is no IPv6 one.
        if (address->sa_family == AF_INET6) {
            Route ipv4;
            // The IPv4 routes land behind the IPv6 ones, so the search below prefers IPv6. Success
            // in either family is enough; the route put in ipv4 is not used.
            rc = lookupDefaultRoute(nl, AF_INET, &ipv4, &all) == 0 ? 0 : rc;
        }
        if (rc == 0) {
            // Starts again from "unreachable", so that default routes without a working interface
            // end as true with flags 0.
            rc = -ENETUNREACH;
            for (const Route& r : all) {
                // ifFlags is left holding the flags of the chosen interface, which the
                // point-to-point check at the end needs.
                if (linkFlags(nl, r.oif, &ifFlags) == 0 && carrier(ifFlags)) {
                    route = r;
                    rc = 0;
                    break;
                }
            }
        }
    } else {
        rc = lookupRoute(nl, address, &route);
        // One of this machine's own addresses is reachable whatever state its interface is in, so
        // the link is not asked about.
        if (rc == 0 && route.type != RTN_LOCAL) {
            rc = linkFlags(nl, route.oif, &ifFlags);
            // The kernel keeps the route of an interface that lost its carrier.
            if (rc == 0 && !carrier(ifFlags)) rc = -ENETDOWN;
        }
    }
    if (rc == -ENETUNREACH || rc == -EHOSTUNREACH || rc == -ENETDOWN || rc == -EINVAL || rc == -EACCES ||
        rc == -ENODEV)
        return true;  // no way there: the kernel answered, and the answer is 0
    // What remains, such as a timeout, means that the question itself failed.
    if (rc != 0) return false;
    if (route.type == RTN_LOCAL) {
        *flags = kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress |
                 kSCNetworkReachabilityFlagsIsDirect;
        return true;
    }
    // Other route types, such as blackhole or prohibit, are an answer too: true with no flags.
    if (route.type != RTN_UNICAST) return true;
    *flags = kSCNetworkReachabilityFlagsReachable;
    // A host on the local network, with no gateway, gets 0x2 | 0x20000 = 0x20002. A zero address
    // stands for the internet, so it is never direct, even when its default route has no gateway.
    if (!zero && !route.gateway) *flags |= kSCNetworkReachabilityFlagsIsDirect;
    if (ifFlags & IFF_POINTOPOINT) *flags |= kSCNetworkReachabilityFlagsTransientConnection;
    return true;
}

int openChangeListener() {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    struct sockaddr_nl local = {};
    local.nl_family = AF_NETLINK;
    local.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    // The bind is what joins the groups chosen above. On success the descriptor belongs to the
    // caller.
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof(local)) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Empties the socket and throws the content away. The descriptor must be non-blocking, because the
// loop ends when a read finds nothing left.
void drainChanges(int fd) {
    char buffer[16384];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        // ENOBUFS means that the kernel dropped messages for lack of space. That loses nothing
        // here, since the messages are not looked at, so reading goes on.
        if (n > 0 || (n < 0 && (errno == EINTR || errno == ENOBUFS))) continue;
        return;
    }
}

}  // namespace screach

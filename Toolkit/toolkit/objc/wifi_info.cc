// The Wi-Fi network name, from the kernel's nl80211 interface through libnl.

#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>

#include <mutex>
#include <string>

#include "objc/platform_comm.h"
#include "objc/scope_autoreleasepool.h"

namespace {

// Collects the answer of one query. It starts as not found, so a reply without a usable message
// leaves it that way.
struct WirelessInterface {
    int index = 0;
    bool found = false;
    bool connected = false;
    std::string ssid;
};

// Runs inside nl_recvmsgs_default for a valid message; arg is the WirelessInterface that
// askInterface registered.
int onInterface(struct nl_msg* msg, void* arg) {
    auto* result = static_cast<WirelessInterface*>(arg);
    if (result->found) return NL_SKIP;  // the first one only
    struct nlattr* attributes[NL80211_ATTR_MAX + 1] = {};
    auto* header = static_cast<struct genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    if (nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0),
                  nullptr) < 0 ||
        attributes[NL80211_ATTR_IFINDEX] == nullptr)
        return NL_SKIP;
    result->found = true;
    result->index = static_cast<int>(nla_get_u32(attributes[NL80211_ATTR_IFINDEX]));
    // The kernel's SSID attribute is taken as the sign of a connection; without it the interface
    // is found but not connected.
    if (attributes[NL80211_ATTR_SSID] != nullptr) {
        result->connected = true;
        // The attribute carries a length and no terminator, so the bytes are copied by count.
        result->ssid.assign(static_cast<const char*>(nla_data(attributes[NL80211_ATTR_SSID])),
                            static_cast<size_t>(nla_len(attributes[NL80211_ATTR_SSID])));
    }
    return NL_SKIP;
}

// Asks nl80211 for the interface `index`, or (0) for the first wireless one.
// False when the kernel has no nl80211 or no such interface.
bool askInterface(int index, WirelessInterface* result) {
    struct nl_sock* socket = nl_socket_alloc();
    if (socket == nullptr) return false;
    bool ok = false;
    if (genl_connect(socket) == 0) {
        int family = genl_ctrl_resolve(socket, "nl80211");
        struct nl_msg* msg = family >= 0 ? nlmsg_alloc() : nullptr;
        if (msg != nullptr) {
            // Index 0 asks for a dump of the interfaces, from which the callback keeps the first;
            // another index is sent as an attribute to select one interface.
            genlmsg_put(msg, NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, index == 0 ? NLM_F_DUMP : 0,
                        NL80211_CMD_GET_INTERFACE, 0);
            if (index != 0) nla_put_u32(msg, NL80211_ATTR_IFINDEX, static_cast<uint32_t>(index));
            nl_socket_modify_cb(socket, NL_CB_VALID, NL_CB_CUSTOM, onInterface, result);
            // A successful exchange may still name no interface, hence the check of found.
            ok = nl_send_auto(socket, msg) >= 0 && nl_recvmsgs_default(socket) >= 0 && result->found;
            nlmsg_free(msg);
        }
    }
    nl_socket_free(socket);
    return ok;
}

}  // namespace

bool getCurWifiInfo(WifiInfo& wifiInfo) {
    Scope_AutoReleasePool pool;
    // The interface is looked up until one is found, then kept for the life
    // of the process.
    static std::mutex lock;
    static int interfaceIndex = 0;
    int index;
    {
        // The lock covers the lookup and the cached index; the query for the current network runs
        // outside it, on a socket of its own.
        std::lock_guard<std::mutex> guard(lock);
        if (interfaceIndex == 0) {
            WirelessInterface first;
            if (askInterface(0, &first)) interfaceIndex = first.index;
        }
        index = interfaceIndex;
    }
    // No wireless interface was found: wifiInfo stays untouched, and the next call looks again.
    if (index == 0) return false;
    WirelessInterface current;
    if (askInterface(index, &current) && current.connected && !current.ssid.empty()) {
        wifiInfo.ssid = current.ssid;
    } else {
        // Reached when the interface is not connected, has an empty name or no longer answers; the
        // call still succeeds.
        wifiInfo.ssid = "wired";
        wifiInfo.bssid = "wired";
    }
    return true;
}

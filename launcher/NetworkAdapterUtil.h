#pragma once

// The primary Ethernet adapter's hardware address: the interface that carries
// the default route, and its address as the kernel reports it.

#include <array>
#include <cstdint>
#include <string>

namespace ybclient {

class NetworkAdapterUtil {
public:
    struct ProxyInfo {
        bool enabled = false;
        std::wstring text;
    };

    // What the kernel answered: whether an interface carries the default route,
    // and its hardware address (zeros when it has none).
    struct PrimaryAdapter {
        bool found = false;
        std::array<uint8_t, 6> mac{};
    };

    // The address as "xx:xx:xx:xx:xx:xx" (lower-case hexadecimal); false, and
    // `address` unchanged, when no interface carries the default route. A
    // step that fails is told on standard output with the design's console
    // line for it (QueryPrimaryAdapter).
    static bool GetEthernetMAC(std::wstring& address);
    static ProxyInfo GetProxyInfo() { return ProxyInfo(); }

    // The kernel's answer, and the formatting step on its own.
    static PrimaryAdapter QueryPrimaryAdapter();
    static bool FormatMAC(const PrimaryAdapter& adapter, std::wstring& address);
};

}  // namespace ybclient

// The system proxy for a URL, from libproxy: it reads the environment's and
// the desktop's proxy settings and runs the automatic configuration scripts
// they name.

#include <errno.h>
#include <proxy.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "objc/platform_comm.h"
#include "objc/scope_autoreleasepool.h"
#include "xlogger/xlogger.h"

namespace {

const size_t kHostMax = 127;

// The proxies for `url` in the order the settings give them; empty for no
// settings or no answer. One factory for the process, asked one call at a time.
std::vector<std::string> systemProxies(const std::string& url) {
    static std::mutex lock;
    static pxProxyFactory* factory = nullptr;  // kept for the life of the process
    std::vector<std::string> result;
    std::lock_guard<std::mutex> guard(lock);
    if (factory == nullptr) factory = px_proxy_factory_new();
    if (factory == nullptr) return result;
    char** proxies = px_proxy_factory_get_proxies(factory, url.c_str());
    if (proxies == nullptr) return result;
    for (char** p = proxies; *p != nullptr; ++p) result.emplace_back(*p);
    px_proxy_factory_free_proxies(proxies);
    return result;
}

struct ProxyEntry {
    std::string scheme;
    std::string host;
    std::string port;  // as written; empty when none
};

// "scheme://[user[:password]@]host[:port][/...]"; an IPv6 host in brackets.
ProxyEntry parseEntry(const std::string& text) {
    ProxyEntry entry;
    std::string::size_type colon = text.find("://");
    if (colon == std::string::npos) return entry;
    entry.scheme = text.substr(0, colon);
    std::string rest = text.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    std::string::size_type at = rest.rfind('@');
    if (at != std::string::npos) rest = rest.substr(at + 1);  // credentials are no part of the answer
    if (!rest.empty() && rest[0] == '[') {
        std::string::size_type close = rest.find(']');
        if (close == std::string::npos) return entry;
        entry.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':') entry.port = rest.substr(close + 2);
    } else {
        std::string::size_type portColon = rest.rfind(':');
        entry.host = rest.substr(0, portColon);
        if (portColon != std::string::npos) entry.port = rest.substr(portColon + 1);
    }
    return entry;
}

bool toAscii(const std::string& text, std::string* ascii) {
    if (text.size() > kHostMax) return false;
    for (unsigned char c : text)
        if (c == 0 || c >= 0x80) return false;
    *ascii = text;
    return true;
}

bool toInt32(const std::string& text, int* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long number = strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || number < INT_MIN || number > INT_MAX) return false;
    *value = static_cast<int>(number);
    return true;
}

}  // namespace

bool getProxyInfo(int& port, std::string& host, const std::string& url) {
    xscope2(LevelVerbose, "", __FUNCTION__);
    Scope_AutoReleasePool pool;

    // 1. The proxies the settings name for the URL.
    std::vector<std::string> proxies = systemProxies(url);
    if (proxies.empty()) return false;

    // 2. The first one's host and port.
    ProxyEntry first = parseEntry(proxies.front());

    // 3. An automatic configuration is evaluated for the URL inside libproxy,
    // which hands back the script's first answer in its place. An entry that
    // still names a configuration could not be evaluated.
    if (first.scheme.compare(0, 4, "pac+") == 0 || first.scheme == "wpad") return false;

    // 4. Without a host or a port ("direct://"), there is no proxy.
    if (first.host.empty() || first.port.empty()) return false;
    std::string asciiHost;
    int number = 0;
    if (!toAscii(first.host, &asciiHost) || !toInt32(first.port, &number)) {
        xerror2("", "convert error");
        return false;
    }
    host = asciiHost;
    port = number;
    xdebug2("", "%0:%1", host, port);
    return true;
}

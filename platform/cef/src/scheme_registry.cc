#include "scheme_registry.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace engine {
namespace {

std::mutex& Lock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool ValidName(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '-' || c == '.')) return false;
    return true;
}

}  // namespace

SchemeRegistry& SchemeRegistry::Get() {
    static SchemeRegistry* registry = new SchemeRegistry;
    return *registry;
}

bool SchemeRegistry::Register(const std::string& schemeIn, const std::string& domainIn,
                              CefRefPtr<CefSchemeHandlerFactory> factory) {
    std::string scheme = Lower(schemeIn), domain = Lower(domainIn);
    static const char* const kBuiltIn[] = {"http",   "https",      "file", "data", "about",
                                           "chrome", "javascript", "blob", "ws",   "wss"};
    if (!ValidName(scheme) || !ValidName(domain)) return false;
    for (const char* b : kBuiltIn)
        if (scheme == b) return false;
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(Lock());
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const Entry& e) { return e.scheme == scheme && e.domain == domain; });
        if (it != m_entries.end()) m_entries.erase(it);
        if (factory) m_entries.push_back(Entry{scheme, domain, factory});
        listener = m_listener;
    }
    if (listener) listener();
    return true;
}

void SchemeRegistry::Clear() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(Lock());
        m_entries.clear();
        listener = m_listener;
    }
    if (listener) listener();
}

std::vector<SchemeRegistry::Entry> SchemeRegistry::Snapshot() {
    std::lock_guard<std::mutex> lock(Lock());
    return m_entries;
}

std::string SchemeRegistry::ToEngineUrl(const std::string& url) {
    for (const Entry& e : Snapshot()) {
        std::string prefix = e.scheme + "://" + e.domain;
        if (Lower(url.substr(0, prefix.size())) != prefix) continue;
        std::string rest = url.substr(prefix.size());
        if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') continue;
        if (rest.empty() || rest[0] != '/') rest = "/" + rest;
        return e.origin() + rest;
    }
    return url;
}

std::string SchemeRegistry::FromEngineUrl(const std::string& url) {
    for (const Entry& e : Snapshot()) {
        std::string origin = e.origin();
        if (url.compare(0, origin.size(), origin) != 0) continue;
        std::string rest = url.substr(origin.size());
        if (!rest.empty() && rest[0] != '/') continue;
        return e.scheme + "://" + e.domain + (rest.empty() ? "/" : rest);
    }
    return url;
}

bool SchemeRegistry::Match(const std::string& engineUrl, SchemeMatch& match) {
    for (const Entry& e : Snapshot()) {
        std::string origin = e.origin();
        if (engineUrl.compare(0, origin.size(), origin) != 0) continue;
        if (engineUrl.size() > origin.size() && engineUrl[origin.size()] != '/') continue;
        match = SchemeMatch{e.scheme, e.domain, e.factory};
        return true;
    }
    return false;
}

std::vector<std::string> SchemeRegistry::Patterns() {
    std::vector<std::string> patterns;
    for (const Entry& e : Snapshot()) patterns.push_back(e.origin() + "/*");
    return patterns;
}

void SchemeRegistry::SetChangeListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(Lock());
    m_listener = std::move(listener);
}

}  // namespace engine

bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory) {
    return engine::SchemeRegistry::Get().Register(scheme_name.ToString(), domain_name.ToString(), factory);
}

bool CefClearSchemeHandlerFactories() {
    engine::SchemeRegistry::Get().Clear();
    return true;
}

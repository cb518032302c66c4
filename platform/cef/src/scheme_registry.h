#pragma once

// Registered scheme handler factories and the reserved origins that stand
// for them inside the engine: "scheme://domain/path" is loaded as
// "https://domain.scheme.invalid/path". The ".invalid" name never resolves,
// so nothing of it can reach the network; the engine intercepts every
// request to such an origin and answers it from the factory.

#include <functional>
#include <string>
#include <vector>

#include "cef/cef_scheme.h"

namespace engine {

struct SchemeMatch {
    std::string scheme;
    std::string domain;
    CefRefPtr<CefSchemeHandlerFactory> factory;
};

class SchemeRegistry {
public:
    static SchemeRegistry& Get();

    bool Register(const std::string& scheme, const std::string& domain,
                  CefRefPtr<CefSchemeHandlerFactory> factory);
    void Clear();

    // The engine's form of a registered scheme's URL; other URLs unchanged.
    std::string ToEngineUrl(const std::string& url);
    // The registered form of an engine URL of a reserved origin; others unchanged.
    std::string FromEngineUrl(const std::string& url);
    // The factory for an engine URL of a reserved origin.
    bool Match(const std::string& engineUrl, SchemeMatch& match);
    // Interception patterns of every reserved origin.
    std::vector<std::string> Patterns();

    // Called (on the registering thread) after every change.
    void SetChangeListener(std::function<void()> listener);

private:
    struct Entry {
        std::string scheme;
        std::string domain;
        CefRefPtr<CefSchemeHandlerFactory> factory;
        std::string origin() const { return "https://" + domain + "." + scheme + ".invalid"; }
    };
    std::vector<Entry> Snapshot();

    std::vector<Entry> m_entries;
    std::function<void()> m_listener;
};

}  // namespace engine

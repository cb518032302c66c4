#pragma once

// The registry of a bundle's view classes by MIME type. Filled by the views'
// load-time registration before any entry point runs, read afterwards.

#include <map>
#include <new>
#include <string>

class PluginView;

class PluginViewManager {
public:
    using Factory = PluginView* (*)();

    static PluginViewManager* sharedInstance();

    // Registers ViewClass under mimeType; an existing key keeps its factory.
    template <typename ViewClass>
    void registerPluginView(const std::string& mimeType) {
        registerFactory(mimeType, []() -> PluginView* { return new (std::nothrow) ViewClass(); });
    }
    void registerFactory(const std::string& mimeType, Factory factory);

    // A new view (count 1), or null when the type is not registered or the
    // factory could not allocate.
    PluginView* createPluginView(const std::string& mimeType);
    bool supports(const std::string& mimeType);

private:
    std::map<std::string, Factory> m_factories;
};

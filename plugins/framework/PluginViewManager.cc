#include "plugins/framework/PluginViewManager.h"

PluginViewManager* PluginViewManager::sharedInstance() {
    // Kept for the life of the process: views may be registered from static
    // initialisers and looked up until exit.
    static PluginViewManager* instance = new PluginViewManager();
    return instance;
}

void PluginViewManager::registerFactory(const std::string& mimeType, Factory factory) {
    m_factories.emplace(mimeType, factory);
}

PluginView* PluginViewManager::createPluginView(const std::string& mimeType) {
    auto it = m_factories.find(mimeType);
    return it == m_factories.end() ? nullptr : it->second();
}

bool PluginViewManager::supports(const std::string& mimeType) { return m_factories.count(mimeType) != 0; }

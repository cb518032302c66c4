#pragma once

// A bundle's load-time registration of one view class. A static object of
// this type, defined beside the view, registers its factory under its MIME
// type before any entry point runs, and keeps the module's entry points
// linked into the bundle.

#include <string>

#include "plugins/framework/PluginModule.h"
#include "plugins/framework/PluginViewManager.h"

class PluginViewRegistration {
public:
    PluginViewRegistration(const std::string& mimeType, PluginViewManager::Factory factory) {
        ppapi_export_dummy();
        PluginViewManager::sharedInstance()->registerFactory(mimeType, factory);
    }
};

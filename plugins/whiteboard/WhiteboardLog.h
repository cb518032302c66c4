#pragma once

// Records of the whiteboard go to the bundle's plug-in log under the
// framework's module name, at level info.

#include "plugins/framework/log/PluginLog.h"

#define WB_LOG(...) TraceToFile("PluginView", __FILE__, __LINE__, LOG_INFO, __VA_ARGS__)

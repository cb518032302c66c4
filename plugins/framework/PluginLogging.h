#pragma once

// Records of the framework and the views: module "PluginView" in the plug-in
// log. Page-supplied text is always passed as an argument, never as a format.

#include "plugins/framework/log/PluginLog.h"

#define PV_LOG(level, ...) TraceToFile("PluginView", __FILE__, __LINE__, (level), __VA_ARGS__)

// A failed precondition: an error record with the condition text; the caller
// then leaves the operation.
#define PV_REQUIRE(condition, text) ((condition) ? true : (PV_LOG(4, "[ASSERT(%s)] failed", text), false))

// A stand-in plug-in bundle: nothing but the plug-in log linked the way a
// bundle links it. Built twice from this one source, as two bundles that a
// host loads into one process.
#include "plugins/framework/log/PluginLog.h"

// Keeps the whole flat interface in the bundle, as a bundle's own calls would.
extern "C" VORN_LOG_EXPORT void* bundleLogEntry() { return reinterpret_cast<void*>(&InitLog); }

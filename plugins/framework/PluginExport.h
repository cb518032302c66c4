#pragma once

// Marks a name that leaves the bundle; the bundle's version script decides
// which marked names are exported (cmake/VornPlugins.cmake).
#define PLUGIN_EXPORT __attribute__((visibility("default")))

#pragma once

// Probes of the test bundle VornTestView: its view records every call it gets
// as a line of text, and the host tests reach into it through these exports.

#include <cstddef>
#include <cstdint>

#include "pepper/ppapi.h"
#include "plugins/framework/PluginExport.h"

#define TEST_BUNDLE_MIME "application/x-ppapi-vorntest"
#define TEST_BUNDLE_CHANNEL "Test"

extern "C" {
// The recorded lines since the last call, each ending in '\n'; free() the text.
PLUGIN_EXPORT char* TestBundle_TakeEvents();
// An Image of the bundle (count 1) with a copy of `data`; opaque to the caller.
PLUGIN_EXPORT void* TestBundle_MakeImage(int format, int width, int height, const uint8_t* data, int size);
PLUGIN_EXPORT int TestBundle_ImageId(void* image);
PLUGIN_EXPORT long TestBundle_ImageRefs(void* image);
PLUGIN_EXPORT void TestBundle_ReleaseImage(void* image);
// Hands the view a new reference to `image` and draws it (setImage, setNeedsDisplay).
PLUGIN_EXPORT bool TestBundle_ShowImage(PP_Instance instance, void* image);
PLUGIN_EXPORT bool TestBundle_SetStretchMode(PP_Instance instance, int mode);
// onSop: the view stops taking main-thread posts.
PLUGIN_EXPORT bool TestBundle_Stop(PP_Instance instance);
PLUGIN_EXPORT long TestBundle_ViewRefs(PP_Instance instance);
// Makes an image data resource and keeps it (never released).
PLUGIN_EXPORT PP_Resource TestBundle_LeakImageData(PP_Instance instance);
}

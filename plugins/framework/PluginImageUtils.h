#pragma once

// Free functions the framework and the whiteboard share: the frame-to-texture
// format rule, home-folder expansion, Core Graphics and ImageIO helpers, and
// Pepper helpers for image data, 2D drawing and dictionary values. Exported
// from every bundle; whoever gets an object from a function with Create in
// its name owns it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "CoreFoundation/CoreFoundation.h"
#include "pepper/ppapi.h"
#include "plugins/framework/Image.h"
#include "plugins/framework/PluginExport.h"
#include "plugins/framework/StretchMode.h"
#include "quartz/CoreGraphics.h"

// 2 -> I420, 1 -> BGRA, every other value -> RGBA.
PLUGIN_EXPORT TextureFormat ConvertFrameFormat(FrameFormat format);

// A leading "~" or "~user" expanded to that home folder; other paths unchanged.
PLUGIN_EXPORT std::string expandedTilde(const std::string& path);

extern "C" {
// The first image of the file at the UTF-8 POSIX path; null when any step fails.
PLUGIN_EXPORT CGImageRef CGImageCreateFromPath(const char* path);
// The image redrawn as B G R A premultiplied, 4 x width bytes a row; null for null.
PLUGIN_EXPORT CGImageRef CGImageBGRACreate(CGImageRef image);
// A copy of the bytes of the image's data provider.
PLUGIN_EXPORT CFDataRef CGImageCopyImagePixels(CGImageRef image);
// One PNG; prints "Failed to write image to destination" when it cannot be written.
PLUGIN_EXPORT void CGImageSave(CGImageRef image, const char* path);
// One TIFF with a page per array element, in array order.
PLUGIN_EXPORT void CGImagesSave(CFArrayRef images, const char* path);
// RGBA premultiplied-last bitmaps whose y axis is flipped (origin at the top).
PLUGIN_EXPORT CGImageRef CGImageCreateWithTestData(double width, double height);
PLUGIN_EXPORT CGImageRef CGImageCreateWhiteBackground(double width, double height);
PLUGIN_EXPORT CGImageRef CGImageFlipCreate(CGImageRef image);
PLUGIN_EXPORT CGImageRef CGImageFlipCreateAndMerge(CGImageRef front, CGImageRef back);
}

// Image data (BGRA premultiplied) holding the image's bytes; left mapped. 0 on failure.
PLUGIN_EXPORT PP_Resource PP_ImageDataFromCGImage(PP_Instance instance, CGImageRef image);
PLUGIN_EXPORT void PP_GraphicsDrawImage(PP_Instance instance, PP_Resource graphics2d, CGImageRef image);
PLUGIN_EXPORT void PP_GraphicsDrawImage(PP_Instance instance, PP_Resource graphics2d, uint8_t* pixels,
                                        size_t length, int width, int height);
PLUGIN_EXPORT void PP_GraphicsRedrawImage(PP_Resource graphics2d, PP_Resource imageData);

// A new NUL-terminated copy of the string value (free() it); null when the
// value is not a string or is empty.
PLUGIN_EXPORT char* PPB_DictionaryCopyValue(PP_Var dictionary, const char* key);
// Booleans and int32 as they are, doubles truncated toward zero, else 0.
PLUGIN_EXPORT int PPB_DictionaryGetIntValue(PP_Var dictionary, const char* key);
PLUGIN_EXPORT void PPB_DictionaryAddValue(PP_Var dictionary, const char* key, unsigned int value);
PLUGIN_EXPORT void PPB_DictionaryAddValue(PP_Var dictionary, const char* key, double value);
PLUGIN_EXPORT void PPB_DictionaryAddValue(PP_Var dictionary, const char* key, const char* value);

#pragma once

// ImageIO as the plug-ins call it: image sources that read PNG, JPEG and
// TIFF files (every TIFF directory is one image, in file order), and image
// destinations that write one PNG ("public.png") or a TIFF with one page per
// added image ("public.tiff").
//
// Decoded images are B G R A premultiplied (kCGImageAlphaPremultipliedFirst |
// kCGBitmapByteOrder32Little). A file larger than 512 MiB, or an image above
// 16384 pixels on a side or 256 MiB of pixels, is not read.
// A destination writes a temporary file beside its target and renames it
// over the target when the whole file is written, so a failed write never
// spoils an existing file.

#include "CoreFoundation/CoreFoundation.h"
#include "quartz/CoreGraphics.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGImageSource* CGImageSourceRef;
typedef struct CGImageDestination* CGImageDestinationRef;

CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef options);
CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef options);
size_t CGImageSourceGetCount(CGImageSourceRef source);
CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, size_t index, CFDictionaryRef options);

CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t count,
                                                      CFDictionaryRef options);
void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image,
                                CFDictionaryRef properties);
bool CGImageDestinationFinalize(CGImageDestinationRef destination);

#ifdef __cplusplus
}
#endif

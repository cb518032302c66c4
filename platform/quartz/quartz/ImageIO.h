#pragma once

// ImageIO as the plug-ins call it: image sources that read PNG, JPEG and
// TIFF files (every TIFF directory is one image, in file order), and image
// destinations that write one PNG ("public.png") or a TIFF with one page per
// added image ("public.tiff").
//
// A source reads the file and its headers when it is made and decodes an
// image only when it is asked for. Decoded images are B G R A premultiplied
// (kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little). A file
// larger than 512 MiB, or an image above 16384 pixels on a side or 256 MiB
// of pixels, is not read; the images decoded from one source share one
// budget of 256 MiB of pixels in all.
// A thumbnail (CGImageSourceCreateThumbnailAtIndex with
// kCGImageSourceCreateThumbnailFromImageAlways or ...IfAbsent; files carry
// none of their own here) is the image reduced in proportion so that its
// larger side is at most kCGImageSourceThumbnailMaxPixelSize; it is decoded
// row by row into that size (JPEG scaled while it decodes), so it costs
// memory for the thumbnail only.
// A destination writes a temporary file beside its target and renames it
// over the target when the whole file is written, so a failed write never
// spoils an existing file; a TIFF page is written when it is added.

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
// "public.png", "public.jpeg" or "public.tiff" (not to be released).
CFStringRef CGImageSourceGetType(CGImageSourceRef source);
// kCGImagePropertyPixelWidth and kCGImagePropertyPixelHeight (numbers) of
// the image at `index`, read from its header; null when it cannot be read.
CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(CGImageSourceRef source, size_t index,
                                                   CFDictionaryRef options);
CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, size_t index, CFDictionaryRef options);
CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef source, size_t index,
                                               CFDictionaryRef options);

extern const CFStringRef kCGImagePropertyPixelWidth;
extern const CFStringRef kCGImagePropertyPixelHeight;
extern const CFStringRef kCGImageSourceThumbnailMaxPixelSize;
extern const CFStringRef kCGImageSourceCreateThumbnailFromImageAlways;
extern const CFStringRef kCGImageSourceCreateThumbnailFromImageIfAbsent;

CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t count,
                                                      CFDictionaryRef options);
void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image,
                                CFDictionaryRef properties);
bool CGImageDestinationFinalize(CGImageDestinationRef destination);

#ifdef __cplusplus
}
#endif

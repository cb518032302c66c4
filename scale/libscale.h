#pragma once

// libscale: converts and scales one video frame at a time between eight pixel
// formats, in one of three geometry modes. A flat C interface: the plug-in
// bundles load it by name, so the three entry points keep unmangled names.
//
// The library keeps no global state, logs nothing and takes no locks. One
// context must not be used by two threads at once; different contexts are
// independent. The caller owns the context from create to destroy and every
// plane; no plane pointer is kept after a call.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define HOX_SCALE_EXPORT __attribute__((visibility("default")))
#else
#define HOX_SCALE_EXPORT
#endif

// Plane layouts, for a frame of W x H pixels (rows tightly packed):
//   HOX_I420     plane 0: Y, W x H; planes 1 and 2: U and V, (W + 1) / 2 x (H + 1) / 2
//   HOX_YUYV422  plane 0: rows of (W + 1) / 2 macropixels of 4 bytes (2 W for an even W)
//   HOX_RGB24, HOX_BGR24               plane 0: rows of 3 W bytes
//   HOX_ARGB, HOX_RGBA, HOX_ABGR, HOX_BGRA  plane 0: rows of 4 W bytes
typedef enum HOXPixelFormat {
    HOX_I420 = 0,
    HOX_YUYV422 = 1,
    HOX_RGB24 = 2,
    HOX_BGR24 = 3,
    HOX_ARGB = 4,
    HOX_RGBA = 5,
    HOX_ABGR = 6,
    HOX_BGRA = 7,
} HOXPixelFormat;

typedef enum HOXScaleMode {
    // The whole source to the whole destination.
    HOX_SCALE_STRETCH = 0,
    // The whole I420 source into a centred part of the destination with the
    // source's aspect; the bars keep the destination's black.
    HOX_SCALE_FIT = 1,
    // A centred part of the I420 source with the destination's aspect to the
    // whole destination.
    HOX_SCALE_CROP = 2,
} HOXScaleMode;

// algorithm selects the libswscale filter: 0 fast bilinear, 1 bilinear,
// 2 bicubic, 3 experimental, 4 point, 5 area, 6 bicubic luma / bilinear chroma,
// 7 gauss, 8 sinc, 9 lanczos, 10 spline. It is read by HOX_Image_Scale_Create.
typedef struct HOXScaleParam {
    int32_t mode;
    int32_t algorithm;
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t srcFormat;
    int32_t dstWidth;
    int32_t dstHeight;
    int32_t dstFormat;
} HOXScaleParam;

// Packed formats use plane 0 only; I420 uses planes 0, 1 and 2.
typedef struct HOXScaleImages {
    const uint8_t* src[4];
    uint8_t* dst[4];
} HOXScaleImages;

typedef struct HOXScaleContext HOXScaleContext;

// Allocates a context for param->algorithm (no other field, nor images or
// reserved, is read) and stores it in *out. Returns 0, or -1 when out or param
// is null or memory runs out (*out is then untouched). A context made with an
// algorithm outside 0 to 10 is created but refuses to scale.
HOX_SCALE_EXPORT int HOX_Image_Scale_Create(HOXScaleContext** out, const HOXScaleImages* images,
                                            const HOXScaleParam* param, const void* reserved);

// Converts and scales one frame from images->src into images->dst. The
// destination is cleared to black whenever its size, effective size or format
// changes, so fit bars stay black; between such changes it is left alone. Returns 0, or -1
// without touching any plane when the context, images or param is null, the
// context has no valid algorithm, mode or a used format is unknown, a size is
// below 1 or above 65536, a plane the formats need is null, or the geometry
// leaves nothing to scale; -1 also when libswscale cannot make its context
// (nothing is converted then; the next call tries again). reserved is not read.
HOX_SCALE_EXPORT int HOX_Image_Scale_Scale(HOXScaleContext* ctx, const HOXScaleImages* images,
                                           const HOXScaleParam* param, const void* reserved);

// Frees the context and its libswscale context. A null ctx is ignored.
HOX_SCALE_EXPORT void HOX_Image_Scale_Destroy(HOXScaleContext* ctx);

#ifdef __cplusplus
}
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "scale/libscale.h"
#include "scale/scale_context.h"
#include "scale/tests/guarded_buffer.h"

namespace {

using hox_scale_test::GuardedBuffer;

// The test's own statement of each format's memory layout.
int planeCount(int32_t format) { return format == HOX_I420 ? 3 : 1; }

int32_t rowBytes(int32_t format, int32_t width, int plane) {
    switch (format) {
        case HOX_I420:
            return plane == 0 ? width : (width + 1) / 2;
        case HOX_YUYV422:
            return (width + 1) / 2 * 4;
        case HOX_RGB24:
        case HOX_BGR24:
            return width * 3;
        default:
            return width * 4;
    }
}

int32_t planeRows(int32_t format, int32_t height, int plane) {
    return format == HOX_I420 && plane > 0 ? (height + 1) / 2 : height;
}

AVPixelFormat avFormat(int32_t format) {
    static const AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422, AV_PIX_FMT_RGB24,
                                             AV_PIX_FMT_BGR24,   AV_PIX_FMT_ARGB,    AV_PIX_FMT_RGBA,
                                             AV_PIX_FMT_ABGR,    AV_PIX_FMT_BGRA};
    return kFormats[format];
}

// libswscale's vector code reads and writes a little past a plane's end: the
// direct calls that make the reference frames get this much room before their
// guard page. What libscale is given has none.
constexpr size_t kReferenceSlack = 4096;

// A frame whose every plane ends at a guard page (after slack bytes, which
// are not part of the frame).
struct Frame {
    Frame(int32_t format, int32_t width, int32_t height, size_t slack = 0)
        : format(format), width(width), height(height) {
        for (int i = 0; i < planeCount(format); ++i) {
            const size_t bytes = static_cast<size_t>(stride(i)) * planeRows(format, height, i);
            planes.emplace_back(bytes + slack);
            sizes.push_back(bytes);
        }
    }
    int32_t stride(int plane) const { return rowBytes(format, width, plane); }
    uint8_t* plane(int i) const { return planes[i].data(); }
    uint8_t* at(int plane, int x, int y) const { return this->plane(plane) + y * stride(plane) + x; }
    void fill(uint8_t value) {
        for (size_t i = 0; i < planes.size(); ++i) memset(plane(i), value, sizes[i]);
    }
    void fillRandom(uint32_t seed) {
        std::mt19937 random(seed);
        for (size_t p = 0; p < planes.size(); ++p) {
            for (size_t i = 0; i < sizes[p]; i += 4) {
                const uint32_t bits = random();
                memcpy(plane(p) + i, &bits, std::min<size_t>(4, sizes[p] - i));
            }
        }
    }
    void fillBlack() {
        fill(0);
        if (format == HOX_I420) {
            memset(plane(1), 0x80, sizes[1]);
            memset(plane(2), 0x80, sizes[2]);
        } else if (format == HOX_YUYV422) {
            for (size_t i = 1; i < sizes[0]; i += 2) plane(0)[i] = 0x80;
        }
    }
    bool sameBytes(const Frame& other) const {
        for (size_t i = 0; i < planes.size(); ++i) {
            if (memcmp(plane(i), other.plane(i), sizes[i]) != 0) return false;
        }
        return true;
    }

    int32_t format, width, height;
    std::vector<GuardedBuffer> planes;
    std::vector<size_t> sizes;
};

HOXScaleImages imagesOf(const Frame& src, const Frame& dst) {
    HOXScaleImages images{};
    for (size_t i = 0; i < src.planes.size(); ++i) images.src[i] = src.plane(i);
    for (size_t i = 0; i < dst.planes.size(); ++i) images.dst[i] = dst.plane(i);
    return images;
}

// Owns a libscale context for one test.
struct Scaler {
    explicit Scaler(int32_t algorithm) {
        HOXScaleParam param{};
        param.algorithm = algorithm;
        EXPECT_EQ(0, HOX_Image_Scale_Create(&ctx, nullptr, &param, nullptr));
    }
    ~Scaler() { HOX_Image_Scale_Destroy(ctx); }
    int scale(const Frame& src, Frame& dst, HOXScaleParam param) {
        param.srcWidth = src.width;
        param.srcHeight = src.height;
        param.dstWidth = dst.width;
        param.dstHeight = dst.height;
        param.dstFormat = dst.format;
        const HOXScaleImages images = imagesOf(src, dst);
        return HOX_Image_Scale_Scale(ctx, &images, &param, nullptr);
    }
    HOXScaleContext* ctx = nullptr;
};

// Where the picture lies by mode: effective sizes and the top-left pixel of
// the source window (crop) or of the destination window (fit).
struct Window {
    int32_t srcW, srcH, dstW, dstH;
    int32_t srcX = 0, srcY = 0, dstX = 0, dstY = 0;
};

Window windowFor(int32_t mode, int32_t w, int32_t h, int32_t dw, int32_t dh, int32_t dstFormat) {
    Window win{w, h, dw, dh};
    const bool narrower = w * dh<h * dw, wider = w * dh> h * dw;
    if (mode == HOX_SCALE_CROP && narrower) {
        win.srcH = (w * dh / dw) & ~1;
        win.srcY = (h + 1 - win.srcH) / 2;
    } else if (mode == HOX_SCALE_CROP && wider) {
        win.srcW = (h * dw / dh) & ~3;
        win.srcX = (w + 1 - win.srcW) / 2;
    } else if (mode == HOX_SCALE_FIT && narrower) {
        win.dstW = (w * dh / h) & ~3;
        win.dstX = (dw + 1 - win.dstW) / 2;
        if (dstFormat == HOX_YUYV422) win.dstX &= ~1;
    } else if (mode == HOX_SCALE_FIT && wider) {
        win.dstH = (h * dw / w) & ~1;
        win.dstY = (dh + 1 - win.dstH) / 2;
    }
    return win;
}

// Plane pointers of a frame moved to pixel (x, y).
void movedPlanes(const Frame& f, int x, int y, uint8_t* out[4], int strides[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = nullptr;
        strides[i] = 0;
    }
    for (int i = 0; i < planeCount(f.format); ++i) {
        strides[i] = f.stride(i);
        if (f.format == HOX_I420) {
            out[i] = i == 0 ? f.at(0, x, y) : f.at(i, x >> 1, y >> 1);
        } else {
            const int bytesPerPixel = f.format == HOX_YUYV422 ? 2 : f.stride(0) / f.width;
            out[i] = f.plane(0) + y * f.stride(0) + x * bytesPerPixel;
        }
    }
}

// What libscale must produce: the destination cleared to black, then one
// direct sws_scale of the window with the same flags.
void referenceScale(int32_t mode, int32_t algorithm, const Frame& src, int32_t srcFormat, Frame& dst) {
    const Window win = windowFor(mode, src.width, src.height, dst.width, dst.height, dst.format);
    SwsContext* sws = sws_getContext(win.srcW, win.srcH, avFormat(srcFormat), win.dstW, win.dstH,
                                     avFormat(dst.format), 1 << algorithm, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, sws);
    uint8_t* srcPlanes[4];
    uint8_t* dstPlanes[4];
    int srcStrides[4], dstStrides[4];
    // A copy with room after each plane, for the direct call.
    Frame roomy(src.format, src.width, src.height, kReferenceSlack);
    for (size_t i = 0; i < src.planes.size(); ++i) memcpy(roomy.plane(i), src.plane(i), src.sizes[i]);
    movedPlanes(roomy, win.srcX, win.srcY, srcPlanes, srcStrides);
    movedPlanes(dst, win.dstX, win.dstY, dstPlanes, dstStrides);
    dst.fillBlack();
    sws_scale(sws, srcPlanes, srcStrides, 0, win.srcH, dstPlanes, dstStrides);
    sws_freeContext(sws);
}

struct Shape {
    int32_t w, h, dw, dh;
};

// Wider and narrower sources, odd sizes on both sides, and equal aspects.
const Shape kShapes[] = {{64, 48, 40, 40}, {23, 37, 31, 20}, {37, 23, 21, 31}, {64, 48, 32, 24}};

// One call of libscale on planes that each end at a guard page, with no room
// after them, bit-exact against a direct libswscale call on roomy planes.
void expectBitExactCase(int32_t mode, int32_t algorithm, const Shape& shape, int32_t srcFormat,
                        int32_t dstFormat, uint32_t seed) {
    // Fit and crop read I420 whatever srcFormat says.
    const int32_t readAs = mode == HOX_SCALE_STRETCH ? srcFormat : HOX_I420;
    SCOPED_TRACE(::testing::Message()
                 << "mode " << mode << " " << shape.w << "x" << shape.h << " format " << srcFormat << " -> "
                 << shape.dw << "x" << shape.dh << " format " << dstFormat << " algorithm " << algorithm);
    Frame src(readAs, shape.w, shape.h);
    src.fillRandom(seed);
    Frame got(dstFormat, shape.dw, shape.dh), want(dstFormat, shape.dw, shape.dh, kReferenceSlack);
    got.fill(0xCD);
    Scaler scaler(algorithm);
    HOXScaleParam param{mode, algorithm, 0, 0, srcFormat, 0, 0, 0};
    ASSERT_EQ(0, scaler.scale(src, got, param));
    referenceScale(mode, algorithm, src, readAs, want);
    EXPECT_TRUE(got.sameBytes(want));
}

// Every format pair in one mode.
void expectBitExact(int32_t mode) {
    int index = 0;
    for (const Shape& shape : kShapes) {
        for (int32_t srcFormat = 0; srcFormat < 8; ++srcFormat) {
            for (int32_t dstFormat = 0; dstFormat < 8; ++dstFormat, ++index) {
                expectBitExactCase(mode, index % 11, shape, srcFormat, dstFormat, index);
            }
        }
    }
}

TEST(ScaleBitExact, StretchEveryFormatPair) { expectBitExact(HOX_SCALE_STRETCH); }
TEST(ScaleBitExact, FitEveryFormatPair) { expectBitExact(HOX_SCALE_FIT); }
TEST(ScaleBitExact, CropEveryFormatPair) { expectBitExact(HOX_SCALE_CROP); }

// Calls that made libswscale read or write past a plane's end, each on planes
// with no room after them: a 1280x720 RGB24 source for every destination
// format and algorithm, RGB24 to ABGR at the same size, and 16x16 to 8x8 I420
// with the point filter; then every mode with large and tiny frames.
TEST(ScaleGuarded, Rgb24SourceForEveryDestinationAndAlgorithm) {
    uint32_t seed = 1;
    for (int32_t dstFormat = 0; dstFormat < 8; ++dstFormat) {
        for (int32_t algorithm = 0; algorithm <= 10; ++algorithm) {
            expectBitExactCase(HOX_SCALE_STRETCH, algorithm, {1280, 720, 640, 360}, HOX_RGB24, dstFormat,
                               seed++);
        }
        expectBitExactCase(HOX_SCALE_STRETCH, 1, {1280, 720, 1280, 720}, HOX_RGB24, dstFormat, seed++);
    }
}

TEST(ScaleGuarded, EveryModeWithLargeFrames) {
    uint32_t seed = 100;
    for (int32_t mode = 0; mode < 3; ++mode) {
        for (int32_t format = 0; format < 8; ++format) {
            expectBitExactCase(mode, format % 11, {1280, 720, 960, 540}, format, 7 - format, seed++);
            expectBitExactCase(mode, (format + 4) % 11, {640, 360, 1280, 720}, format, format, seed++);
        }
    }
}

TEST(ScaleGuarded, EveryModeWithTinyFrames) {
    uint32_t seed = 200;
    expectBitExactCase(HOX_SCALE_STRETCH, 4, {16, 16, 8, 8}, HOX_I420, HOX_I420, seed++);
    for (int32_t mode = 0; mode < 3; ++mode) {
        for (int32_t format = 0; format < 8; ++format) {
            for (int32_t algorithm = 0; algorithm <= 10; ++algorithm) {
                expectBitExactCase(mode, algorithm, {16, 16, 8, 8}, format, format, seed++);
                expectBitExactCase(mode, algorithm, {8, 8, 33, 17}, format, 7 - format, seed++);
            }
        }
    }
}

TEST(ScaleCreate, AlgorithmSelectsOneFlagOrNone) {
    const struct {
        int32_t algorithm;
        int32_t flags;
    } kCases[] = {{0, SWS_FAST_BILINEAR},
                  {1, SWS_BILINEAR},
                  {4, SWS_POINT},
                  {9, SWS_LANCZOS},
                  {10, SWS_SPLINE},
                  {11, 0},
                  {-1, 0},
                  {31, 0},
                  {32, 0},
                  {INT_MIN, 0}};
    for (const auto& c : kCases) {
        Scaler scaler(c.algorithm);
        ASSERT_NE(nullptr, scaler.ctx);
        EXPECT_EQ(c.flags, scaler.ctx->swsFlags) << "algorithm " << c.algorithm;
        EXPECT_EQ(nullptr, scaler.ctx->sws);
    }
    HOXScaleParam param{};
    EXPECT_EQ(-1, HOX_Image_Scale_Create(nullptr, nullptr, &param, nullptr));
    HOX_Image_Scale_Destroy(nullptr);
}

// Luma of an I420 frame with horizontal bands: each band is [from, to) rows.
struct Band {
    int from, to;
    uint8_t y;
};

Frame bandedRows(int w, int h, std::initializer_list<Band> bands) {
    Frame f(HOX_I420, w, h);
    f.fillBlack();
    for (const Band& b : bands) {
        for (int y = b.from; y < b.to; ++y) memset(f.at(0, 0, y), b.y, w);
    }
    return f;
}

TEST(ScaleGeometry, CropTallSourceKeepsTheMiddleRows) {
    // 640x480 to 320x180: rows 60 to 419 are kept, the marked rows 60-69 and
    // 410-419 land on the first and last output rows.
    Frame src = bandedRows(640, 480, {{0, 480, 235}, {60, 420, 128}, {60, 70, 50}, {410, 420, 200}});
    Frame dst(HOX_I420, 320, 180);
    Scaler scaler(4);  // point sampling keeps band values exact
    ASSERT_EQ(0, scaler.scale(src, dst, {HOX_SCALE_CROP, 4, 0, 0, HOX_I420, 0, 0, 0}));
    EXPECT_EQ(360, scaler.ctx->lastSrcHeight);
    EXPECT_EQ(640, scaler.ctx->lastSrcWidth);
    for (int x : {0, 160, 319}) {
        EXPECT_EQ(50, *dst.at(0, x, 0));
        EXPECT_EQ(128, *dst.at(0, x, 90));
        EXPECT_EQ(200, *dst.at(0, x, 179));
    }
    for (int y = 0; y < 180; ++y) ASSERT_NE(235, *dst.at(0, 0, y)) << "row " << y;
}

TEST(ScaleGeometry, CropWideSourceKeepsTheMiddleColumns) {
    // 640x480 to 480x480: columns 80 to 559, copied one to one.
    Frame src(HOX_I420, 640, 480);
    src.fillBlack();
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) *src.at(0, x, y) = static_cast<uint8_t>(x * 7 + y);
    }
    Frame dst(HOX_I420, 480, 480);
    Scaler scaler(4);
    ASSERT_EQ(0, scaler.scale(src, dst, {HOX_SCALE_CROP, 4, 0, 0, HOX_I420, 0, 0, 0}));
    for (int y : {0, 240, 479}) {
        for (int x : {0, 1, 240, 479}) EXPECT_EQ(*src.at(0, x + 80, y), *dst.at(0, x, y)) << x << "," << y;
    }
}

TEST(ScaleGeometry, FitWideSourceLeavesBlackBarsAboveAndBelow) {
    // 640x480 into 320x320 BGRA: picture rows 40 to 279, white at its top and
    // bottom edge; the first call clears all 409600 bytes.
    Frame src = bandedRows(640, 480, {{0, 10, 235}, {470, 480, 235}});
    Frame dst(HOX_BGRA, 320, 320);
    dst.fill(0xCD);
    Scaler scaler(4);
    ASSERT_EQ(0, scaler.scale(src, dst, {HOX_SCALE_FIT, 4, 0, 0, HOX_I420, 0, 0, 0}));
    auto pixel = [&](int x, int y) { return dst.plane(0) + y * 1280 + x * 4; };
    for (int y : {0, 39, 280, 319}) {
        for (int x : {0, 319})
            EXPECT_EQ(0u, pixel(x, y)[0] | pixel(x, y)[1] | pixel(x, y)[2] | pixel(x, y)[3]);
    }
    for (int y : {40, 279}) {
        EXPECT_GT(pixel(160, y)[1], 200) << "row " << y;
        EXPECT_EQ(255, pixel(160, y)[3]) << "row " << y;
    }
    EXPECT_LT(pixel(160, 160)[1], 50);
    for (size_t i = 0; i < dst.sizes[0]; ++i) ASSERT_NE(0xCD, dst.plane(0)[i]) << "byte " << i;
}

TEST(ScaleGeometry, FitEqualAspectFillsTheWholeDestination) {
    Frame src = bandedRows(640, 480, {{0, 480, 235}});
    Frame dst(HOX_BGRA, 320, 240);
    Scaler scaler(4);
    ASSERT_EQ(0, scaler.scale(src, dst, {HOX_SCALE_FIT, 4, 0, 0, HOX_I420, 0, 0, 0}));
    for (int y : {0, 239}) {
        for (int x : {0, 319}) EXPECT_EQ(255, dst.plane(0)[y * 1280 + x * 4 + 3]) << x << "," << y;
    }
}

TEST(ScaleGeometry, FitIntoYuyvStartsOnAMacropixelWithBlackBars) {
    // 480x480 into 322x240 YUYV: the picture is 240 wide at an offset of 41
    // pixels, which a macropixel cannot start at, so it starts at 40.
    Frame src(HOX_I420, 480, 480);
    memset(src.plane(0), 128, src.sizes[0]);
    memset(src.plane(1), 64, src.sizes[1]);
    memset(src.plane(2), 192, src.sizes[2]);
    Frame dst(HOX_YUYV422, 322, 240);
    dst.fill(0xCD);
    Scaler scaler(4);
    ASSERT_EQ(0, scaler.scale(src, dst, {HOX_SCALE_FIT, 4, 0, 0, HOX_I420, 0, 0, 0}));
    for (int y : {0, 239}) {
        const uint8_t* row = dst.plane(0) + y * 644;
        for (int pair : {0, 19, 140, 160}) {  // bars: pixels 0-39 and 280-321
            const uint8_t black[4] = {0x00, 0x80, 0x00, 0x80};
            EXPECT_EQ(0, memcmp(row + pair * 4, black, 4)) << "pair " << pair << " row " << y;
        }
        for (int pair : {20, 80, 139}) {  // picture: pixels 40-279
            const uint8_t picture[4] = {128, 64, 128, 192};
            EXPECT_EQ(0, memcmp(row + pair * 4, picture, 4)) << "pair " << pair << " row " << y;
        }
    }
}

TEST(ScaleCache, SameShapeReusesTheContextAndLeavesTheBars) {
    Frame src = bandedRows(640, 480, {{0, 480, 235}});
    Frame dst(HOX_BGRA, 320, 320);
    Scaler scaler(1);
    const HOXScaleParam fit{HOX_SCALE_FIT, 1, 0, 0, HOX_I420, 0, 0, 0};
    ASSERT_EQ(0, scaler.scale(src, dst, fit));
    SwsContext* first = scaler.ctx->sws;
    ASSERT_NE(nullptr, first);
    memset(dst.plane(0), 0x55, 40 * 1280);  // paint the top bar

    ASSERT_EQ(0, scaler.scale(src, dst, fit));
    EXPECT_EQ(first, scaler.ctx->sws);
    EXPECT_EQ(0x55, dst.plane(0)[0]);
    EXPECT_EQ(0x55, dst.plane(0)[40 * 1280 - 1]);

    // A new source size with the same effective destination makes a new
    // context but keeps the bars.
    Frame larger = bandedRows(1280, 960, {{0, 960, 235}});
    ASSERT_EQ(0, scaler.scale(larger, dst, fit));
    EXPECT_NE(first, scaler.ctx->sws);
    EXPECT_EQ(0x55, dst.plane(0)[0]);
}

TEST(ScaleCache, NewDestinationSizeWithTheSameEffectiveSizeGetsBlackBars) {
    // Each first call leaves an effective destination of 320x240, which the
    // fit into a new, larger frame keeps: its bars were never written.
    const struct {
        const char* what;
        int32_t firstMode, firstHeight;
    } kCases[] = {{"after a stretch into 320x240", HOX_SCALE_STRETCH, 240},
                  {"after a fit into 320x320", HOX_SCALE_FIT, 320}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Frame src = bandedRows(640, 480, {{0, 480, 235}});
        Frame first(HOX_BGRA, 320, c.firstHeight);
        Scaler scaler(1);
        ASSERT_EQ(0, scaler.scale(src, first, {c.firstMode, 1, 0, 0, HOX_I420, 0, 0, 0}));
        Frame second(HOX_BGRA, 320, 330);
        second.fill(0xCD);
        ASSERT_EQ(0, scaler.scale(src, second, {HOX_SCALE_FIT, 1, 0, 0, HOX_I420, 0, 0, 0}));
        EXPECT_EQ(240, scaler.ctx->lastDstHeight);
        for (int y : {0, 44, 285, 329}) EXPECT_EQ(0, second.plane(0)[y * 1280 + 4]) << "bar row " << y;
        EXPECT_EQ(255, second.plane(0)[45 * 1280 + 3]);
    }
}

TEST(ScaleCache, FormatChangeMakesANewContext) {
    // The old conversion run on the new buffers would write BGRA into an
    // RGB24-sized plane, or read I420 planes as YUYV.
    Frame bgra(HOX_BGRA, 48, 32);
    bgra.fillRandom(1);
    Frame yuyv(HOX_YUYV422, 48, 32);
    yuyv.fillRandom(2);
    Scaler scaler(2);
    const HOXScaleParam stretch{HOX_SCALE_STRETCH, 2, 0, 0, HOX_BGRA, 0, 0, 0};

    Frame outBgra(HOX_BGRA, 24, 16);
    ASSERT_EQ(0, scaler.scale(bgra, outBgra, stretch));
    SwsContext* first = scaler.ctx->sws;

    Frame outRgb(HOX_RGB24, 24, 16), wantRgb(HOX_RGB24, 24, 16);
    ASSERT_EQ(0, scaler.scale(bgra, outRgb, stretch));
    EXPECT_NE(first, scaler.ctx->sws);
    referenceScale(HOX_SCALE_STRETCH, 2, bgra, HOX_BGRA, wantRgb);
    EXPECT_TRUE(outRgb.sameBytes(wantRgb));

    HOXScaleParam fromYuyv = stretch;
    fromYuyv.srcFormat = HOX_YUYV422;
    ASSERT_EQ(0, scaler.scale(yuyv, outRgb, fromYuyv));
    referenceScale(HOX_SCALE_STRETCH, 2, yuyv, HOX_YUYV422, wantRgb);
    EXPECT_TRUE(outRgb.sameBytes(wantRgb));
}

TEST(ScaleCache, DestinationFormatChangeClearsToTheNewBlack) {
    Frame src = bandedRows(640, 480, {{0, 480, 235}});
    Frame asBgra(HOX_BGRA, 320, 320);
    Frame asI420(HOX_I420, 320, 320);
    asI420.fill(0xCD);
    Scaler scaler(1);
    const HOXScaleParam fit{HOX_SCALE_FIT, 1, 0, 0, HOX_I420, 0, 0, 0};
    ASSERT_EQ(0, scaler.scale(src, asBgra, fit));
    ASSERT_EQ(0, scaler.scale(src, asI420, fit));
    EXPECT_EQ(0x00, *asI420.at(0, 0, 0));
    EXPECT_EQ(0x80, *asI420.at(1, 0, 0));
    EXPECT_EQ(0x80, *asI420.at(2, 159, 159));
}

TEST(ScaleErrors, RefusedCallsTouchNoMemory) {
    struct Case {
        const char* what;
        void (*change)(HOXScaleParam&, HOXScaleImages&);
    };
    const Case kCases[] = {
        {"mode 3", [](HOXScaleParam& p, HOXScaleImages&) { p.mode = 3; }},
        {"mode -1", [](HOXScaleParam& p, HOXScaleImages&) { p.mode = -1; }},
        {"srcFormat 8", [](HOXScaleParam& p, HOXScaleImages&) { p.srcFormat = 8; }},
        {"dstFormat -1", [](HOXScaleParam& p, HOXScaleImages&) { p.dstFormat = -1; }},
        {"srcWidth 0", [](HOXScaleParam& p, HOXScaleImages&) { p.srcWidth = 0; }},
        {"srcHeight -1", [](HOXScaleParam& p, HOXScaleImages&) { p.srcHeight = -1; }},
        {"dstWidth INT_MIN", [](HOXScaleParam& p, HOXScaleImages&) { p.dstWidth = INT_MIN; }},
        {"dstHeight 0", [](HOXScaleParam& p, HOXScaleImages&) { p.dstHeight = 0; }},
        {"srcWidth too large", [](HOXScaleParam& p, HOXScaleImages&) { p.srcWidth = INT_MAX; }},
        {"src[0] null", [](HOXScaleParam&, HOXScaleImages& i) { i.src[0] = nullptr; }},
        {"src[2] null for I420", [](HOXScaleParam&, HOXScaleImages& i) { i.src[2] = nullptr; }},
        {"dst[0] null", [](HOXScaleParam&, HOXScaleImages& i) { i.dst[0] = nullptr; }},
        {"dst[1] null for I420", [](HOXScaleParam&, HOXScaleImages& i) { i.dst[1] = nullptr; }},
        {"crop to nothing",
         [](HOXScaleParam& p, HOXScaleImages&) { p.mode = HOX_SCALE_CROP, p.dstHeight = 1000; }},
        {"fit to nothing",
         [](HOXScaleParam& p, HOXScaleImages&) { p.mode = HOX_SCALE_FIT, p.dstHeight = 1000; }},
    };
    Frame src(HOX_I420, 64, 48);
    src.fillRandom(3);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A destination the planes suit for its nominal 64 x 48: nothing may
        // be written into it, whatever the param says.
        Frame dst(HOX_I420, 64, 48);
        dst.fill(0xCD);
        Frame untouched(HOX_I420, 64, 48);
        untouched.fill(0xCD);
        HOXScaleParam param{HOX_SCALE_STRETCH, 1, 64, 48, HOX_I420, 64, 48, HOX_I420};
        if (std::string(c.what).find("nothing") != std::string::npos) param.dstWidth = 1;
        HOXScaleImages images = imagesOf(src, dst);
        c.change(param, images);
        Scaler scaler(1);
        EXPECT_EQ(-1, HOX_Image_Scale_Scale(scaler.ctx, &images, &param, nullptr));
        EXPECT_TRUE(dst.sameBytes(untouched));
        EXPECT_EQ(nullptr, scaler.ctx->sws);
    }
}

TEST(ScaleErrors, NullArgumentsAndAlgorithmsWithoutAFlag) {
    Frame src(HOX_BGRA, 16, 16), dst(HOX_BGRA, 8, 8), untouched(HOX_BGRA, 8, 8);
    src.fillRandom(4);
    dst.fill(0xCD);
    untouched.fill(0xCD);
    const HOXScaleImages images = imagesOf(src, dst);
    const HOXScaleParam param{HOX_SCALE_STRETCH, 1, 16, 16, HOX_BGRA, 8, 8, HOX_BGRA};
    Scaler scaler(1);
    EXPECT_EQ(-1, HOX_Image_Scale_Scale(nullptr, &images, &param, nullptr));
    EXPECT_EQ(-1, HOX_Image_Scale_Scale(scaler.ctx, nullptr, &param, nullptr));
    EXPECT_EQ(-1, HOX_Image_Scale_Scale(scaler.ctx, &images, nullptr, nullptr));
    for (int32_t algorithm : {11, -1, 40}) {
        Scaler noFlag(algorithm);
        EXPECT_EQ(-1, HOX_Image_Scale_Scale(noFlag.ctx, &images, &param, nullptr)) << algorithm;
    }
    EXPECT_TRUE(dst.sameBytes(untouched));
    // The same context still scales once given a valid call.
    EXPECT_EQ(0, HOX_Image_Scale_Scale(scaler.ctx, &images, &param, nullptr));
}

TEST(ScaleErrors, FitIgnoresAnUnknownSourceFormat) {
    Frame src(HOX_I420, 64, 48), dst(HOX_BGRA, 32, 32);
    src.fillRandom(5);
    Scaler scaler(1);
    EXPECT_EQ(0, scaler.scale(src, dst, {HOX_SCALE_FIT, 1, 0, 0, 99, 0, 0, 0}));
}

}  // namespace

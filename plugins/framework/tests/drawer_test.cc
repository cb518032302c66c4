// The drawer and the GL renderer: the stretch geometry, pixels read back from
// Mesa for each stretch mode and pixel format, uneven crops, images no texture
// takes, mipmaps, the frame in flight and the frame waiting.

#include <GLES2/gl2.h>

#include <cmath>
#include <random>

#include "host_fixture.h"
#include "plugins/framework/GLESRender.h"
#include "plugins/framework/PluginDrawer.h"

// Found by argument lookup: RECT lives in the global namespace.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace framework_test {
namespace {

struct Rects {
    RECT dst, src;
};

Rects geometry(int mode, int W, int H, double w, double h) {
    PluginDrawer* drawer = new PluginDrawer();
    drawer->setStretchMode(static_cast<StretchMode>(mode));
    drawer->setImageSize(W, H);
    Rects r{{0, 0, 0, 0}, {0, 0, 0, 0}};
    drawer->formatDrawRect(CGRectMake(0, 0, w, h), r.dst, r.src);
    ReferRelease(drawer);
    return r;
}

TEST(DrawerGeometry, WorkedRectangles) {
    const struct {
        int mode, W, H;
        double w, h;
        RECT dst, src;
    } cases[] = {
        {1, 1280, 720, 1000, 1000, {0, 219, 1000, 781}, {0, 0, 1280, 720}},
        {2, 1280, 720, 1000, 1000, {0, 0, 1000, 1000}, {280, 0, 1000, 720}},
        {1, 1280, 720, 1280.0000001, 720, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {2, 1280, 720, 1280.0000001, 720, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {1, 100, 100, 300, 50, {125, 0, 175, 50}, {0, 0, 100, 100}},
        {2, 100, 100, 300, 50, {0, 0, 300, 50}, {0, 42, 100, 58}},
        {3, 100, 100, 300, 50, {100, 0, 200, 50}, {0, 25, 100, 75}},
        {3, 1280, 720, 640, 360, {0, 0, 640, 360}, {320, 180, 960, 540}},
        {0, 1280, 720, 1000.9, 10.2, {0, 0, 1000, 10}, {0, 0, 1280, 720}},
        {7, 1280, 720, 1000, 1000, {0, 0, 1000, 1000}, {0, 0, 1280, 720}},
        {-1, 1280, 720, 1000, 1000, {0, 0, 1000, 1000}, {0, 0, 1280, 720}},
        // An empty view: no ratio becomes an integer; the fill rectangles.
        {1, 1280, 720, 0, 0, {0, 0, 0, 0}, {0, 0, 1280, 720}},
        {2, 1280, 720, 0, 0, {0, 0, 0, 0}, {0, 0, 1280, 720}},
        {2, 1280, 720, 640, 0, {0, 0, 640, 0}, {0, 0, 1280, 720}},
        {1, 1280, 720, NAN, 5, {0, 0, 0, 5}, {0, 0, 1280, 720}},
        {3, 1280, 720, 0, 0, {0, 0, 0, 0}, {640, 360, 640, 360}},
    };
    for (const auto& c : cases) {
        const Rects r = geometry(c.mode, c.W, c.H, c.w, c.h);
        EXPECT_EQ(r.dst, c.dst) << "mode " << c.mode << " " << c.W << "x" << c.H << " in " << c.w << "x"
                                << c.h;
        EXPECT_EQ(r.src, c.src) << "mode " << c.mode << " " << c.W << "x" << c.H << " in " << c.w << "x"
                                << c.h;
    }
}

// --- Pixels --------------------------------------------------------------

struct Colour {
    int r, g, b;
};
const Colour kWhite = {255, 255, 255};

// BT.601 video range, in double, as the renderer's matrix gives it.
Colour fromYUV(int y, int u, int v) {
    const double Y = y / 255.0 - 0.0625, U = u / 255.0 - 0.5, V = v / 255.0 - 0.5;
    auto channel = [](double c) {
        return static_cast<int>(std::lround(std::min(1.0, std::max(0.0, c)) * 255));
    };
    return {channel(1.1643828 * Y + 1.5960274 * V), channel(1.1643828 * Y - 0.3917617 * U - 0.8129687 * V),
            channel(1.1643828 * Y + 2.0172343 * U)};
}

// A 32 x 16 frame of three upright bands: columns 0-7, 8-23, 24-31.
struct Bands {
    std::vector<uint8_t> bytes;
    Colour colours[3];
};

Bands bandFrame(int format) {
    Bands f;
    const int W = 32, H = 16;
    auto band = [](int x) { return x < 8 ? 0 : x < 24 ? 1 : 2; };
    if (format == 2) {
        const int yuv[3][3] = {{41, 240, 110}, {81, 90, 240}, {145, 54, 34}};
        for (int i = 0; i < 3; ++i) f.colours[i] = fromYUV(yuv[i][0], yuv[i][1], yuv[i][2]);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) f.bytes.push_back(static_cast<uint8_t>(yuv[band(x)][0]));
        for (int plane = 1; plane <= 2; ++plane)
            for (int y = 0; y < H / 2; ++y)
                for (int x = 0; x < W / 2; ++x)
                    f.bytes.push_back(static_cast<uint8_t>(yuv[band(2 * x)][plane]));
        return f;
    }
    const Colour rgb[3] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}};
    for (int i = 0; i < 3; ++i) f.colours[i] = rgb[i];
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Colour& c = rgb[band(x)];
            if (format == 1)
                f.bytes.insert(f.bytes.end(), {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r), 255});
            else
                f.bytes.insert(f.bytes.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
        }
    return f;
}

::testing::AssertionResult near(const plugin_host::Frame& frame, int x, int y, Colour want) {
    const uint8_t* p = frame.at(x, y);
    if (std::abs(p[0] - want.r) <= 2 && std::abs(p[1] - want.g) <= 2 && std::abs(p[2] - want.b) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1]) << " " << int(p[2])
           << ", want " << want.r << " " << want.g << " " << want.b;
}

// Four stretch modes (and an out-of-range one) by three pixel formats, a
// 32 x 16 frame in a 64 x 64 view, sampled away from the band edges.
TEST_F(HostTest, StretchModesByPixelFormats) {
    const PP_Instance instance = createTestView();
    resize(instance, 0, 0, 64, 64);
    for (int format = 0; format < 3; ++format) {
        const Bands f = bandFrame(format);
        const Colour B = f.colours[0], R = f.colours[1], G = f.colours[2];
        const struct {
            int mode;
            std::vector<std::pair<std::pair<int, int>, Colour>> samples;
        } modes[] = {
            {0, {{{6, 32}, B}, {{32, 32}, R}, {{58, 32}, G}, {{32, 3}, R}, {{32, 60}, R}}},
            {1, {{{32, 6}, kWhite}, {{32, 58}, kWhite}, {{6, 32}, B}, {{32, 32}, R}, {{58, 32}, G}}},
            {2, {{{4, 32}, R}, {{56, 32}, R}, {{32, 4}, R}, {{32, 60}, R}}},
            {3,
             {{{8, 32}, kWhite},
              {{20, 32}, B},
              {{32, 32}, R},
              {{44, 32}, G},
              {{32, 10}, kWhite},
              {{32, 50}, kWhite},
              {{56, 32}, kWhite}}},
            {7, {{{6, 32}, B}, {{32, 32}, R}, {{58, 32}, G}}},
        };
        for (const auto& m : modes) {
            ASSERT_TRUE(setStretchMode(instance, m.mode));
            void* image = makeImage(format, 32, 16, f.bytes.data(), static_cast<int>(f.bytes.size()));
            const uint64_t before = host->framesShown(instance);
            ASSERT_TRUE(showImage(instance, image));
            releaseImage(image);
            ASSERT_TRUE(host->runUntil([&] { return host->framesShown(instance) > before; },
                                       std::chrono::seconds(20)));
            host->drain();
            const plugin_host::Frame frame = host->lastFrame(instance);
            ASSERT_EQ(frame.width, 64);
            for (const auto& s : m.samples)
                EXPECT_TRUE(near(frame, s.first.first, s.first.second, s.second))
                    << "format " << format << " mode " << m.mode;
        }
    }
}

// One frame through view sizes that change and come back: each redraw fills
// the new size (the drawer keeps its viewport and quad only while they hold;
// the host reuses its read-back buffers across sizes).
TEST_F(HostTest, RedrawAfterResizeFillsTheNewSize) {
    const PP_Instance instance = createTestView();
    resize(instance, 0, 0, 64, 64);
    const Bands f = bandFrame(0);
    void* image = makeImage(0, 32, 16, f.bytes.data(), static_cast<int>(f.bytes.size()));
    ASSERT_TRUE(showImage(instance, image));
    releaseImage(image);
    host->drain();
    const Colour B = f.colours[0], R = f.colours[1], G = f.colours[2];
    for (const auto& size : {std::pair<int, int>{30, 12}, {64, 64}, {96, 20}, {64, 64}}) {
        resize(instance, 0, 0, size.first, size.second);
        host->drain();
        const plugin_host::Frame frame = host->lastFrame(instance);
        ASSERT_EQ(frame.width, size.first);
        ASSERT_EQ(frame.height, size.second);
        const int w = size.first, y = size.second / 2;
        EXPECT_TRUE(near(frame, w / 10, y, B)) << w << "x" << size.second;
        EXPECT_TRUE(near(frame, w / 2, y, R)) << w << "x" << size.second;
        EXPECT_TRUE(near(frame, w - 1 - w / 10, y, G)) << w << "x" << size.second;
    }
}

// An odd-sized I420 frame: planes of 5 x 3 and 2 x 1, read within its bytes.
TEST_F(HostTest, OddSizedI420) {
    const PP_Instance instance = createTestView();
    resize(instance, 0, 0, 20, 12);
    std::vector<uint8_t> bytes(5 * 3, 81);
    bytes.insert(bytes.end(), 2, 90);
    bytes.insert(bytes.end(), 2, 240);
    void* image = makeImage(2, 5, 3, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(showImage(instance, image));
    releaseImage(image);
    host->drain();
    EXPECT_TRUE(near(host->lastFrame(instance), 10, 6, fromYUV(81, 90, 240)));
}

// Three frames before the first swap completes: the first is shown, the
// second released unseen, the third shown next.
TEST_F(HostTest, NewestFrameWins) {
    const PP_Instance instance = createTestView();
    resize(instance, 0, 0, 4, 4);
    const uint8_t colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    void* images[3];
    for (int i = 0; i < 3; ++i) images[i] = makeImage(0, 1, 1, colours[i], 4);
    events();
    ASSERT_TRUE(showImage(instance, images[0]));
    ASSERT_TRUE(showImage(instance, images[1]));
    EXPECT_EQ(imageRefs(images[1]), 3);  // ours, the view's current one, the drawer's waiting one
    ASSERT_TRUE(showImage(instance, images[2]));
    EXPECT_EQ(host->framesShown(instance), 1u);
    EXPECT_EQ(imageRefs(images[1]), 1);  // released unseen
    host->drain();
    EXPECT_EQ(host->framesShown(instance), 2u);
    EXPECT_EQ(seenWith("completeFinishDisplaying"),
              (std::vector<std::string>{"completeFinishDisplaying " + std::to_string(imageId(images[0])),
                                        "completeFinishDisplaying " + std::to_string(imageId(images[2]))}));
    EXPECT_EQ(host->lastFrame(instance).at(2, 2)[2], 255);
    for (void* image : images) releaseImage(image);
}

// A BGRA frame after RGBA frames of one size replaces the texture; the next
// BGRA frame of that size updates it: the colours show either way.
TEST_F(HostTest, FormatChangeReplacesTexture) {
    const PP_Instance instance = createTestView();
    resize(instance, 0, 0, 4, 4);
    const uint8_t rgba[4] = {255, 0, 0, 255}, bgra1[4] = {255, 0, 0, 255}, bgra2[4] = {0, 255, 0, 255};
    const struct {
        int format;
        const uint8_t* px;
        Colour want;
    } steps[] = {
        {0, rgba, {255, 0, 0}}, {1, bgra1, {0, 0, 255}}, {1, bgra2, {0, 255, 0}}, {0, rgba, {255, 0, 0}}};
    for (const auto& s : steps) {
        void* image = makeImage(s.format, 1, 1, s.px, 4);
        ASSERT_TRUE(showImage(instance, image));
        releaseImage(image);
        host->drain();
        EXPECT_TRUE(near(host->lastFrame(instance), 2, 2, s.want)) << "format " << s.format;
    }
}

// Crops that are not centred to the row (an odd difference of heights or
// widths) show the rows and columns the crop names: every pixel of the view
// is the image pixel at the crop's origin plus its own position.
TEST_F(HostTest, UnevenCropsShowTheirOwnRows) {
    const PP_Instance instance = createTestView();
    const struct {
        int format, W, H, w, h, mode;
        int left, top;  // the crop's origin in the image
    } cases[] = {
        {0, 4, 5, 4, 2, 3, 0, 1},  // rows 1-2 of 5, one image pixel a view pixel
        {1, 4, 5, 4, 2, 3, 0, 1},  // the same in BGRA
        {2, 4, 5, 4, 2, 3, 0, 1},  // and in I420 (rows of luma)
        {0, 4, 5, 4, 2, 2, 0, 1},  // the ratio kept by cropping: rows 1-2
        {0, 4, 7, 4, 3, 3, 0, 1},  // rows 1-3 of 7
        {0, 4, 4, 4, 2, 3, 0, 1},  // an even crop: rows 1-2
        {0, 5, 4, 2, 4, 3, 1, 0},  // columns 1-2 of 5
        {0, 7, 3, 2, 3, 2, 2, 0},  // columns 2-3 of 7, cropped to the ratio
    };
    for (const auto& c : cases) {
        const std::string what = "format " + std::to_string(c.format) + " " + std::to_string(c.W) + "x" +
                                 std::to_string(c.H) + " in " + std::to_string(c.w) + "x" +
                                 std::to_string(c.h) + " mode " + std::to_string(c.mode);
        // Each pixel its own colour: red from the column, green from the row
        // (I420: a grey from both).
        std::vector<uint8_t> bytes;
        std::vector<Colour> colours;
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                const int r = 20 + 40 * x, g = 20 + 30 * y;
                if (c.format == 2) {
                    const int luma = 30 + 24 * y + 6 * x;
                    bytes.push_back(static_cast<uint8_t>(luma));
                    colours.push_back(fromYUV(luma, 128, 128));
                } else {
                    const uint8_t px[4] = {uint8_t(c.format == 1 ? 128 : r), uint8_t(g),
                                           uint8_t(c.format == 1 ? r : 128), 255};
                    bytes.insert(bytes.end(), px, px + 4);
                    colours.push_back({r, g, 128});
                }
            }
        if (c.format == 2) bytes.insert(bytes.end(), 2 * (c.W / 2) * (c.H / 2), 128);
        resize(instance, 0, 0, c.w, c.h);
        ASSERT_TRUE(setStretchMode(instance, c.mode));
        void* image = makeImage(c.format, c.W, c.H, bytes.data(), static_cast<int>(bytes.size()));
        const uint64_t before = host->framesShown(instance);
        ASSERT_TRUE(showImage(instance, image));
        releaseImage(image);
        ASSERT_TRUE(
            host->runUntil([&] { return host->framesShown(instance) > before; }, std::chrono::seconds(20)));
        host->drain();
        const plugin_host::Frame frame = host->lastFrame(instance);
        ASSERT_EQ(frame.width, c.w) << what;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                EXPECT_TRUE(near(frame, x, y, colours[(c.top + y) * c.W + c.left + x])) << what;
    }
}

// Images the drawer cannot upload whole: fewer bytes than their size and
// format need, or a side beyond the context's texture limit. Nothing is
// drawn for them; the screen keeps its frame and the next image is drawn.
TEST_F(HostTest, ImagesThatNoTextureTakesAreNotDrawn) {
    const PP_Instance instance = createTestView();
    resize(instance, 0, 0, 4, 4);
    const auto show = [&](int format, int w, int h, const std::vector<uint8_t>& bytes) {
        void* image = makeImage(format, w, h, bytes.data(), static_cast<int>(bytes.size()));
        const bool shown = showImage(instance, image);
        releaseImage(image);
        host->drain();
        return shown;
    };
    ASSERT_TRUE(show(0, 1, 1, {0, 255, 0, 255}));
    const uint64_t shown = host->framesShown(instance);
    ASSERT_EQ(shown, 1u);

    const int limit = maxTextureSize(instance);
    ASSERT_GT(limit, 0);
    const struct {
        const char* what;
        int format, w, h;
        size_t bytes;
    } cases[] = {
        {"RGBA 2 x 2 in 15 bytes", 0, 2, 2, 15},
        {"I420 2 x 2 in 5 bytes", 2, 2, 2, 5},
        {"RGBA one column past the limit", 0, limit + 1, 1, 4 * size_t(limit + 1)},
        {"BGRA one row past the limit", 1, 1, limit + 1, 4 * size_t(limit + 1)},
        {"I420 two columns past the limit", 2, limit + 2, 2, 2 * size_t(limit + 2) + size_t(limit + 2)},
        {"RGBA 0 x 1", 0, 0, 1, 4},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(show(c.format, c.w, c.h, std::vector<uint8_t>(c.bytes, 0x40))) << c.what;
        EXPECT_EQ(host->framesShown(instance), shown) << c.what;
        EXPECT_TRUE(near(host->lastFrame(instance), 2, 2, {0, 255, 0})) << c.what;
    }
    ASSERT_TRUE(show(0, 1, 1, {0, 0, 255, 255}));
    EXPECT_EQ(host->framesShown(instance), shown + 1);
    EXPECT_TRUE(near(host->lastFrame(instance), 2, 2, {0, 0, 255}));
}

// A frame still waiting when its view goes is dropped with the view: never
// drawn into the context the view released.
TEST_F(HostTest, WaitingFrameGoesWithItsView) {
    const PP_Instance doomed = createTestView();
    resize(doomed, 0, 0, 4, 4);
    host->drain();
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    void* first = makeImage(0, 1, 1, red, 4);
    void* second = makeImage(0, 1, 1, green, 4);
    ASSERT_TRUE(showImage(doomed, first));
    ASSERT_TRUE(showImage(doomed, second));  // waits behind the first
    EXPECT_EQ(imageRefs(second), 3);         // ours, the view's current one, the waiting one
    const uint64_t stale = host->staleDeviceCalls();
    auto* ppp = static_cast<const PPP_Instance*>(host->pluginInterface("PPP_Instance;1.1"));
    ppp->DidDestroy(doomed);
    EXPECT_EQ(imageRefs(second), 1);
    host->drain();
    EXPECT_EQ(countSeen("destructor"), 1u);
    EXPECT_EQ(host->staleDeviceCalls(), stale);
    EXPECT_EQ(imageRefs(first), 1);
    releaseImage(first);
    releaseImage(second);
}

// --- Mipmaps -------------------------------------------------------------

// A context of the host for renderers made in the test, current for the
// test's own GL calls, with the pixels of each draw read back.
class TestContext {
public:
    TestContext(PP_Instance instance, int width, int height) : m_width(width), m_height(height) {
        const PPB_GetInterface get = plugin_host::PluginHost::interfaces();
        m_graphics = static_cast<const PPB_Graphics3D*>(get(PPB_GRAPHICS_3D_INTERFACE_1_0));
        m_core = static_cast<const PPB_Core*>(get(PPB_CORE_INTERFACE_1_0));
        m_binding = static_cast<const PPB_VornGLBinding*>(get(PPB_VORN_GLBINDING_INTERFACE));
        const int32_t attributes[] = {
            PP_GRAPHICS3DATTRIB_WIDTH,      width, PP_GRAPHICS3DATTRIB_HEIGHT, height,
            PP_GRAPHICS3DATTRIB_ALPHA_SIZE, 8,     PP_GRAPHICS3DATTRIB_NONE};
        m_context = m_graphics->Create(instance, 0, attributes);
        m_binding->SetCurrentContext(m_context);
    }
    ~TestContext() {
        m_binding->SetCurrentContext(0);
        m_core->ReleaseResource(m_context);
    }
    bool ok() const { return m_context != 0; }

    std::vector<uint8_t> draw(GLESRender& render, const TextureInfo* texture, const RECT& dst,
                              const RECT& src) {
        glViewport(0, 0, m_width, m_height);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        render.DrawTexture(texture, dst, src);
        std::vector<uint8_t> pixels(static_cast<size_t>(m_width) * m_height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

private:
    int m_width, m_height;
    const PPB_Graphics3D* m_graphics;
    const PPB_Core* m_core;
    const PPB_VornGLBinding* m_binding;
    PP_Resource m_context = 0;
};

// Where the drawer leaves mipmaps out (the picture drawn at least at its
// size), every pixel is the one the renderer drew when it made mipmaps after
// every upload: both paths read back byte for byte, for a texture made either
// way and for one switched from one to the other, over sizes, stretch modes
// and the three formats.
TEST_F(HostTest, MipmapsLeftOutChangeNoPixel) {
    const PP_Instance instance = createTestView();
    const struct {
        int mode, W, H, w, h;
    } cases[] = {
        {0, 37, 23, 37, 23},   // at its size
        {0, 37, 23, 80, 50},   // enlarged
        {0, 37, 23, 37, 60},   // one side at its size, the other enlarged
        {7, 37, 23, 90, 23},   // an unknown mode fills
        {1, 40, 30, 100, 60},  // bars left and right
        {1, 40, 30, 50, 90},   // bars above and below
        {2, 40, 30, 64, 64},   // cropped, enlarged
        {2, 41, 31, 45, 90},   // cropped at odd sizes
        {3, 40, 30, 64, 64},   // its own size, white around
        {3, 41, 31, 20, 12},   // its own size, cropped unevenly
        {3, 40, 30, 40, 30},   // its own size, exactly
    };
    std::mt19937 random(27);
    for (int format = 0; format < 3; ++format)
        for (const auto& c : cases) {
            const std::string what = "format " + std::to_string(format) + " mode " + std::to_string(c.mode) +
                                     " " + std::to_string(c.W) + "x" + std::to_string(c.H) + " in " +
                                     std::to_string(c.w) + "x" + std::to_string(c.h);
            const Rects r = geometry(c.mode, c.W, c.H, c.w, c.h);
            EXPECT_FALSE(DrawShrinks(r.dst, r.src)) << what;
            std::vector<uint8_t> bytes(format == 2 ? c.W * c.H + 2 * (c.W / 2) * (c.H / 2) : c.W * c.H * 4);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
            TestContext context(instance, c.w, c.h);
            ASSERT_TRUE(context.ok());
            GLESRender render(c.w, c.h);
            const TextureFormat texture = static_cast<TextureFormat>(format);
            render.SetMipmaps(true);
            std::unique_ptr<TextureInfo> mipmapped = render.CreateTexture(texture, bytes.data(), c.W, c.H);
            const std::vector<uint8_t> before = context.draw(render, mipmapped.get(), r.dst, r.src);
            render.SetMipmaps(false);
            render.UpdateTexture(mipmapped.get(), bytes.data(), c.W, c.H);
            EXPECT_TRUE(before == context.draw(render, mipmapped.get(), r.dst, r.src))
                << what << ", switched";
            std::unique_ptr<TextureInfo> plain = render.CreateTexture(texture, bytes.data(), c.W, c.H);
            EXPECT_TRUE(before == context.draw(render, plain.get(), r.dst, r.src)) << what << ", made plain";
            GLESRender::DeleteTextures(mipmapped.get());
            GLESRender::DeleteTextures(plain.get());
        }
    // Drawn smaller in either direction: mipmaps stay.
    const struct {
        int mode, W, H, w, h;
    } shrinking[] = {{0, 40, 30, 39, 30}, {0, 40, 30, 80, 29}, {1, 64, 64, 32, 100}, {2, 40, 30, 10, 20}};
    for (const auto& c : shrinking) {
        const Rects r = geometry(c.mode, c.W, c.H, c.w, c.h);
        EXPECT_TRUE(DrawShrinks(r.dst, r.src))
            << "mode " << c.mode << " " << c.W << "x" << c.H << " in " << c.w << "x" << c.h;
    }
}

// A fine checkerboard drawn smaller through the view is the grey of its
// mipmaps (sampled without them it would alias to darker and lighter
// pixels), also when its texture was first drawn at full size; drawn at its
// size again it is exact.
TEST_F(HostTest, ShrunkPicturesAreDrawnFromMipmaps) {
    const PP_Instance instance = createTestView();
    std::vector<uint8_t> checker;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
            checker.insert(checker.end(), {v, v, v, 255});
        }
    void* image = makeImage(0, 64, 64, checker.data(), static_cast<int>(checker.size()));
    resize(instance, 0, 0, 64, 64);
    ASSERT_TRUE(showImage(instance, image));
    releaseImage(image);  // the view keeps it for its redraws
    host->drain();
    EXPECT_EQ(host->lastFrame(instance).at(10, 10)[0], 255);
    EXPECT_EQ(host->lastFrame(instance).at(11, 10)[0], 0);
    for (const auto& size : {std::pair<int, int>{10, 10}, {64, 13}, {64, 64}}) {
        resize(instance, 0, 0, size.first, size.second);
        host->drain();
        const plugin_host::Frame frame = host->lastFrame(instance);
        ASSERT_EQ(frame.width, size.first);
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const int want = size.second == 64 ? ((x + y) % 2 == 0 ? 255 : 0) : 128;
                ASSERT_NEAR(frame.at(x, y)[0], want, size.second == 64 ? 0 : 16)
                    << "(" << x << ", " << y << ") in " << size.first << "x" << size.second;
            }
    }
}

// A view destroyed with a swap in flight and a frame waiting: the swap's
// callback still runs, the drawer goes with it, the view is not called back,
// and another view's textures stay intact.
TEST_F(HostTest, DestroyWithFlushInFlight) {
    const PP_Instance other = createTestView(), doomed = createTestView();
    resize(other, 0, 0, 4, 4);
    resize(doomed, 0, 0, 4, 4);
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    void* first = makeImage(0, 1, 1, red, 4);
    void* second = makeImage(0, 1, 1, green, 4);
    ASSERT_TRUE(showImage(other, first));
    host->drain();
    ASSERT_TRUE(showImage(doomed, first));
    ASSERT_TRUE(showImage(doomed, second));  // waits behind the first
    const size_t shownBefore = countSeen("completeFinishDisplaying");
    // The element goes while its swap is in flight; the other view draws
    // before the swap's callback runs, so its context is the current one.
    auto* ppp = static_cast<const PPP_Instance*>(host->pluginInterface("PPP_Instance;1.1"));
    ppp->DidDestroy(doomed);
    EXPECT_EQ(countSeen("destructor"), 1u);
    ASSERT_TRUE(showImage(other, second));
    host->drain();
    EXPECT_EQ(countSeen("completeFinishDisplaying"), shownBefore + 1);  // the other view's only
    EXPECT_TRUE(host->resourcesOf(doomed).empty());
    EXPECT_EQ(imageRefs(first), 1);
    EXPECT_EQ(imageRefs(second), 2);  // ours and the other view's current frame
    // The other view updates its texture in place: it must still exist.
    ASSERT_TRUE(showImage(other, first));
    host->drain();
    EXPECT_TRUE(near(host->lastFrame(other), 2, 2, {255, 0, 0}));
    EXPECT_TRUE(near(host->lastFrame(other), 0, 0, {255, 0, 0}));
    releaseImage(first);
    releaseImage(second);
}

}  // namespace
}  // namespace framework_test

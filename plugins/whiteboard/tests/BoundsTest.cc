// What a peer can make the whiteboard hold: pages cost their strokes, and
// only the page on screen holds pixels.

#include <gtest/gtest.h>

#include "plugins/whiteboard/GraphicsPage.h"
#include "plugins/whiteboard/PageBox.h"
#include "plugins/whiteboard/WhiteboardViewProxy.h"
#include "plugins/whiteboard/tests/HostFixture.h"
#include "plugins/whiteboard/tests/PixelReader.h"
#include "testing/process_memory.h"

namespace {

constexpr size_t kMiB = 1u << 20;
constexpr uint32_t kWhite = 0xffffffff, kBlack = 0x000000ff;

// Keeps the last frame the controller shows.
class FrameKeeper : public IWhiteboardViewProxyReversedDelegate {
public:
    int width = 0;
    std::vector<uint8_t> frame;
    void onUpdateFrameBuffer(const unsigned char* data, int length, int w, int) override {
        width = w;
        frame.assign(data, data + length);
    }
    int onResolveGraphicPendingId(const int&) const override { return 0; }
    void onAddGraphic(const unsigned&, const unsigned&, const int&, const unsigned&, const unsigned char&,
                      const std::vector<const whiteboard::models::Point*>&) const override {}
    void onRemoveGraphic(const unsigned&, const unsigned&) const override {}
    bool onCanRemoveGraphic(const unsigned&, const unsigned&) const override { return false; }
    void onUpdateLaserPointer(double, double) const override {}
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
};

// 400 pages of 1280 x 720 (3.5 MiB of pixels each): the board holds the
// pixels of one page, through strokes, page switches and resizes.
TEST(WhiteboardBounds, FourHundredPagesHoldThePixelsOfOne) {
    const size_t page720 = 1280 * 720 * 4;
    const size_t before = vorn::testing::peakResidentBytes();
    WhiteboardViewProxy proxy;
    FrameKeeper view;
    proxy.setFrameSize(CGSizeMake(1280, 720));
    proxy.setReferSize(1000, 1000);
    for (unsigned id = 1; id <= 400; ++id) proxy.addPage(id);
    EXPECT_EQ(proxy.pixelBytes(), page720);
    proxy.setDelegate(&view);

    // A stroke across page 400 (at view y 640) while page 1 is shown, then page 400 shown.
    const std::vector<CGPoint> across = {CGPointMake(100, 500), CGPointMake(900, 500)};
    proxy.addGraphic(400, 1, 0, kBlack, 20, across);
    EXPECT_EQ(view.pixel(640, 640), kWhite);
    proxy.switchPage(400);
    EXPECT_EQ(view.pixel(640, 640), kBlack);
    EXPECT_EQ(view.pixel(640, 360), kWhite);
    EXPECT_EQ(proxy.pixelBytes(), page720);

    // A resize draws the shown page again; the others wait until they are shown.
    proxy.setFrameSize(CGSizeMake(1920, 1080));
    EXPECT_EQ(proxy.pixelBytes(), 1920u * 1080 * 4);
    EXPECT_EQ(view.width, 1920);
    EXPECT_EQ(view.pixel(960, 960), kBlack);
    proxy.switchPage(1);
    EXPECT_EQ(view.pixel(960, 960), kWhite);
    proxy.inspect([](const PageBox& pages) {
        EXPECT_FALSE(pages.pageForId(400)->hasPixels());
        EXPECT_EQ(pages.pageForId(400)->frameSize().width, 1920);
    });
    // Three copies of 400 pages took more than 4 GiB; this is one page and
    // its frames, with room for the sanitizer's hold on freed frames.
    EXPECT_LT(vorn::testing::peakResidentBytes() - before, 512 * kMiB);
}

}  // namespace

namespace whiteboard_test {
namespace {

// The same from a peer over the channel, into the bundle in the host: 400
// 'addp' of 12 bytes each, then a stroke on the last page, shown.
TEST_F(WhiteboardHostTest, FourHundredPagesFromThePeerStayCheap) {
    open("wb-pages", 640, 360);
    const size_t before = vorn::testing::peakResidentBytes();
    for (uint32_t id = 1; id <= 400; ++id) send("addp", Payload().u32(id).u32(0).u32(0).bytes);
    send("addg", GraphicRecordPayload(400, 1, 0, kBlack, 20, {{100, 500}, {900, 500}}).bytes);
    send("swtp", Payload().u32(400).bytes);
    barrier();
    EXPECT_EQ(pixel(320, 320), kBlack);  // refer y 500 at zoom 0.64
    EXPECT_EQ(pixel(320, 100), kWhite);
    // Generous for the sanitizer's hold on freed frames; 400 pages of three
    // copies each took 1 GiB at this size.
    EXPECT_LT(vorn::testing::peakResidentBytes() - before, 512 * kMiB);
}

}  // namespace
}  // namespace whiteboard_test

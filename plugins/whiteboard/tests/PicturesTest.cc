// Pictures the peer names ('bgim', 'laim', 'cuim'), into the bundle in the
// host: decoded for the view that shows them, refused beyond what it can
// show, and applied in the order of the commands around them.

#include <filesystem>

#include "plugins/whiteboard/tests/HostFixture.h"
#include "plugins/whiteboard/tests/PixelReader.h"
#include "quartz/ImageIO.h"
#include "testing/image_fixtures.h"
#include "testing/process_memory.h"

namespace whiteboard_test {
namespace {

constexpr size_t kMiB = 1u << 20;
constexpr uint32_t kWhite = 0xffffffff;

std::string writeSolidPng(const std::string& name, uint32_t w, uint32_t h, uint32_t rgb) {
    return vorn::testing::writeSolidPng(vorn::testing::root() + "/" + name, w, h, rgb);
}
// A few KiB on disk, w x h x 4 bytes a page decoded.
std::string writeSolidTiff(const std::string& name, uint32_t w, uint32_t h, int pages, uint32_t rgb) {
    return vorn::testing::writeSolidTiff(vorn::testing::root() + "/" + name, w, h, pages, rgb);
}
// A JPEG of a few hundred bytes whose header declares 11008 x 5124 pixels.
std::string writeDeclaredJpeg() {
    return vorn::testing::writeJpegDeclaring(vorn::testing::root() + "/declared.jpg", 11008, 5124);
}

class WhiteboardPicturesTest : public WhiteboardHostTest {
protected:
    // Everything the bundle's plug-in log files hold.
    std::string logText() {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(home + "/Library/Logs/Fenwrel", ec))
            all += vorn::testing::readFile(entry.path().string());
        return all;
    }
    void mouseEnter() {
        mouse(PP_INPUTEVENT_TYPE_MOUSEENTER, 10, 10, false);
        mouse(PP_INPUTEVENT_TYPE_MOUSELEAVE, 10, 10, false);
    }
};

// A view of 200 x 100. The declared 11008 x 5124 JPEG (225 MiB decoded)
// is too large a cursor and is refused; as a background, JPEG's own
// reduction brings it to the view's size at little cost. Of a TIFF of eight
// 2048 x 2048 pages (16 MiB each), the first alone is decoded, reduced to
// the view. A 4096 x 4096 PNG would take 16 M pixels to reach 200 x 200:
// refused as a background, as is a laser picture larger than the view.
TEST_F(WhiteboardPicturesTest, PicturesAreDecodedForTheView) {
    open("wb-pictures", 200, 100);
    const std::string declared = writeDeclaredJpeg();
    const std::string large = writeSolidPng("large.png", 4096, 4096, 0x102030);
    const std::string red = writeSolidPng("red.png", 4, 4, 0xff0000);
    const std::string wide = writeSolidPng("wide.png", 300, 20, 0x00ff00);
    const std::string pages = writeSolidTiff("pages.tiff", 2048, 2048, 8, 0x2040c0);
    send("addp", Payload().u32(1).bytes);
    send("refs", Payload().f64(200).f64(100).bytes);  // zoom 1
    barrier();
    const size_t before = vorn::testing::peakResidentBytes();

    send("cuim", Payload().text(red).bytes);
    barrier();
    mouseEnter();
    EXPECT_EQ(host->lastCursorType(instance),
              PP_MOUSECURSOR_TYPE_POINTER);  // applied at the enter, then left
    mouse(PP_INPUTEVENT_TYPE_MOUSEENTER, 10, 10, false);
    EXPECT_EQ(host->lastCursorType(instance), PP_MOUSECURSOR_TYPE_CUSTOM);
    send("cuim", Payload().text(declared).bytes);
    barrier();
    mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, 12, 10, false);
    EXPECT_EQ(host->lastCursorType(instance), PP_MOUSECURSOR_TYPE_CUSTOM);  // cursor type of the last call
    mouse(PP_INPUTEVENT_TYPE_MOUSELEAVE, 10, 10, false);
    mouse(PP_INPUTEVENT_TYPE_MOUSEENTER, 10, 10, false);
    EXPECT_EQ(host->lastCursorType(instance), PP_MOUSECURSOR_TYPE_POINTER);  // switched off: nothing applied

    send("bgim", Payload().text(declared).bytes);
    barrier();
    EXPECT_NE(pixel(100, 50), kWhite);  // the declared picture's grey
    send("bgim", Payload().text(pages).bytes);
    barrier();
    EXPECT_EQ(pixel(100, 50), 0x2040c0ffu);
    send("bgim", Payload().text(large).bytes);
    barrier();
    EXPECT_EQ(pixel(100, 50), kWhite);  // refused: no background

    send("laim", Payload().text(wide).bytes);
    send("lasi", Payload().f64(100).f64(50).bytes);
    barrier();
    EXPECT_EQ(pixel(100, 50), kWhite);  // the laser has no picture

    const std::string log = logText();
    EXPECT_NE(log.find("Picture refused for the cursor: 11008 x 5124 pixels for a view of 200 x 100"),
              std::string::npos);
    EXPECT_NE(log.find("Picture refused for the background: 4096 x 4096 pixels"), std::string::npos);
    EXPECT_NE(log.find("Picture refused for the laser: 300 x 20 pixels"), std::string::npos);
    // Decoding the declared JPEG whole takes 225 MiB, the TIFF's pages 128 MiB, the PNG 64 MiB.
    EXPECT_LT(vorn::testing::peakResidentBytes() - before, 48 * kMiB);
}

// A background is given to the page active when 'bgim' arrives, even while
// later commands switch pages during its decoding; pages added after it
// take it.
TEST_F(WhiteboardPicturesTest, ABackgroundTakesItsPlaceInTheCommandOrder) {
    open("wb-order", 100, 100);
    const std::string red = writeSolidPng("red.png", 1024, 1024, 0xff0000);
    send("addp", Payload().u32(1).bytes);
    send("addp", Payload().u32(2).bytes);
    send("bgim", Payload().text(red).bytes);
    send("swtp", Payload().u32(2).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), kWhite);
    send("addp", Payload().u32(3).bytes);
    send("swtp", Payload().u32(1).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), 0xff0000ffu);
    send("swtp", Payload().u32(3).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), 0xff0000ffu);
}

}  // namespace
}  // namespace whiteboard_test

// The whiteboard bundle in the plug-in host, driven by the libTessel peer
// tool from another process.

#include <cmath>
#include <cstdio>
#include <fstream>

#include "plugins/framework/PluginImageUtils.h"
#include "plugins/whiteboard/PointCodec.h"
#include "plugins/whiteboard/tests/HostFixture.h"
#include "plugins/whiteboard/tests/PixelReader.h"
#include "quartz/ImageIO.h"

namespace whiteboard_test {

Payload GraphicRecordPayload(uint32_t page, uint32_t id, uint32_t owner, uint32_t rgba, uint8_t brush,
                             const std::vector<std::pair<float, float>>& points) {
    Payload floats;
    for (auto [x, y] : points) floats.f32(x).f32(y);
    std::string text;
    EncodeBase64(floats.bytes.data(), floats.bytes.size(), text);
    Payload p;
    p.u32(page).u32(id).u32(owner).i32(0).u32(rgba).u8(brush).zeros(3).u32(
        static_cast<uint32_t>(text.size()));
    return p.text(text);
}

namespace {

constexpr uint32_t kWhite = 0xffffffff, kBlack = 0x000000ff;

// Pages and strokes, each command short by a byte (ignored), exact and one
// byte longer (acted on). View 100 x 100, refer 1000 x 1000: zoom 0.1.
TEST_F(WhiteboardHostTest, PeerCommandTableWithLengthEdges) {
    open("wb-table", 100, 100);

    send("addp", Payload().u32(1).shorter());
    barrier();
    EXPECT_EQ(host->framesShown(instance), 0u);  // no page, nothing shown
    send("addp", Payload().u32(1).bytes);
    send("addp", Payload().u32(2).longer());
    barrier();
    ASSERT_GT(host->framesShown(instance), 0u);
    EXPECT_EQ(pixel(50, 50), kWhite);

    // Black, brush 100 (10 pixels), across the page at refer y 500, 200, 800.
    const Payload at500 = GraphicRecordPayload(1, 10, 3, kBlack, 100, {{100, 500}, {900, 500}});
    const Payload at200 = GraphicRecordPayload(1, 11, 3, kBlack, 100, {{100, 200}, {900, 200}});
    send("addg", at500.shorter());
    barrier();
    EXPECT_EQ(pixel(50, 50), kWhite);
    send("addg", at500.bytes);
    send("addg", at200.longer());
    // A points length that would wrap a 32-bit sum around: a 40-byte message.
    Payload wrapping = GraphicRecordPayload(1, 12, 3, kBlack, 100, {{100, 800}, {900, 800}});
    wrapping.bytes.resize(40);
    std::memset(&wrapping.bytes[24], 0, 4);
    const uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(&wrapping.bytes[24], &huge, 4);
    send("addg", wrapping.bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), kBlack);
    EXPECT_EQ(pixel(50, 20), kBlack);
    EXPECT_EQ(pixel(50, 80), kWhite);

    // 'delg' {page, id}: 7 bytes ignored, 8 remove.
    send("delg", Payload().u32(1).u32(10).shorter());
    barrier();
    EXPECT_EQ(pixel(50, 50), kBlack);
    send("delg", Payload().u32(1).u32(10).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), kWhite);

    // 'clrg' {kind, page at 4, owner at 8, redraw at 12}: 12 bytes ignored, 13 clear; kind 3 does nothing.
    const Payload clearAll = Payload().u8(0).zeros(3).u32(1).u32(0).u8(1);
    send("clrg", clearAll.shorter());
    send("clrg", Payload().u8(3).zeros(3).u32(1).u32(0).u8(1).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 20), kBlack);
    send("clrg", clearAll.longer());
    barrier();
    EXPECT_EQ(pixel(50, 20), kWhite);

    // 'swtp' to page 2 and 'delp': a stroke on page 1 tells the pages apart.
    send("addg", at500.bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), kBlack);
    send("swtp", Payload().u32(2).shorter());
    barrier();
    EXPECT_EQ(pixel(50, 50), kBlack);
    send("swtp", Payload().u32(2).longer());
    barrier();
    EXPECT_EQ(pixel(50, 50), kWhite);  // page 2 exists and shows
    send("delp", Payload().u32(2).shorter());
    send("addg", GraphicRecordPayload(2, 20, 3, kBlack, 100, {{100, 200}, {900, 200}}).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 20), kBlack);
    send("delp", Payload().u32(2).bytes);  // page 1, the last one left, becomes active
    barrier();
    EXPECT_EQ(pixel(50, 50), kBlack);
    EXPECT_EQ(pixel(50, 20), kWhite);

    // 'fram', 'mous' and unknown types are ignored.
    send("fram", Payload().i32(0).u32(4).i32(1).i32(1).u32(0xff0000ff).bytes);
    send("mous", Payload().zeros(48).bytes);
    send("zzzz", Payload().zeros(64).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), kBlack);
    EXPECT_TRUE(received("mous").empty());

    // The peer's stroke is in the host's snapshot.
    const std::string png = vorn::testing::root() + "/snapshot.png";
    ASSERT_TRUE(host->snapshot(instance, png));
    CGImageRef shot = CGImageCreateFromPath(png.c_str());
    ASSERT_NE(shot, nullptr);
    Pixels pixels(shot);  // B G R A once decoded: black and white read the same
    EXPECT_EQ(pixels.width, 100u);
    EXPECT_EQ(pixels.at(50, 50), kBlack);
    EXPECT_EQ(pixels.at(50, 20), kWhite);
    CGImageRelease(shot);
}

TEST_F(WhiteboardHostTest, MouseExitWhileDrawingFinishesTheStroke) {
    open("wb-exit", 100, 100);
    send("addp", Payload().u32(1).bytes);
    barrier();
    mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN, 10, 10);
    mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, 20, 10);
    mouse(PP_INPUTEVENT_TYPE_MOUSELEAVE, 30, 10, false);
    const std::vector<Bytes> addg = await("addg", 1);
    ASSERT_EQ(addg.size(), 1u);
    EXPECT_EQ(addg[0][24], 24);  // two points: 16 bytes, 24 characters
    EXPECT_EQ(host->lastCursorType(instance), PP_MOUSECURSOR_TYPE_POINTER);
    EXPECT_NE(pixel(15, 10), kWhite);  // drawn in the view's pen, half a pixel wide at zoom 0.1
}

// A 'badg' of two whole records followed by a truncated third.
TEST_F(WhiteboardHostTest, BatchLoadStopsAtATruncatedRecord) {
    open("wb-batch", 100, 100);
    send("addp", Payload().u32(1).bytes);
    send("addp", Payload().u32(2).bytes);
    Payload batch;
    for (const Payload& p : {GraphicRecordPayload(1, 1, 0, kBlack, 100, {{100, 200}, {900, 200}}),
                             GraphicRecordPayload(2, 2, 0, kBlack, 100, {{100, 500}, {900, 500}}),
                             GraphicRecordPayload(1, 3, 0, kBlack, 100, {{100, 800}, {900, 800}})})
        batch.raw(p.bytes.data(), p.bytes.size());
    batch.bytes.resize(batch.bytes.size() - 1);
    send("badg", batch.bytes);
    barrier();
    EXPECT_EQ(pixel(50, 20), kBlack);
    EXPECT_EQ(pixel(50, 80), kWhite);
    // The other page was redrawn on the channel thread: it shows at once.
    send("swtp", Payload().u32(2).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), kBlack);
    EXPECT_EQ(pixel(50, 20), kWhite);
    // The batch ended: later strokes draw again.
    send("addg", GraphicRecordPayload(2, 4, 0, kBlack, 100, {{100, 200}, {900, 200}}).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 20), kBlack);
}

// Pen settings, checked through the local strokes they shape, and every
// outgoing message byte for byte.
TEST_F(WhiteboardHostTest, PenSettingsAndOutgoingMessages) {
    open("wb-pen", 100, 100);
    send("addp", Payload().u32(1).bytes);
    // Short settings are ignored: defaults magenta, brush 5, owner 0, zoom 0.1.
    send("colo", Payload().u32(0x11223344).shorter());
    send("widt", Bytes{});
    send("ower", Payload().u32(8).shorter());
    send("refs", Payload().f64(500).f64(500).shorter());
    barrier();
    stroke({{10, 10}, {20, 10}, {30, 20}});
    std::vector<Bytes> reqg = await("reqg", 1);
    std::vector<Bytes> addg = await("addg", 1);
    ASSERT_EQ(reqg.size(), 1u);
    ASSERT_EQ(addg.size(), 1u);
    EXPECT_EQ(reqg[0].size(), 8u);
    EXPECT_EQ(Bytes(reqg[0].begin(), reqg[0].begin() + 4), Bytes(4, 0));
    const uint32_t provisional = addg[0][4] | addg[0][5] << 8 | addg[0][6] << 16 | uint32_t(addg[0][7]) << 24;
    // Three points: pointsLength 32, page id 0.
    EXPECT_EQ(hexOf(addg[0]), hexOf(GraphicRecordPayload(0, provisional, 0, 0xff00ffff, 5,
                                                         {{100, 100}, {200, 100}, {300, 200}})
                                        .bytes));
    EXPECT_EQ(addg[0].size(), 28u + 32u);

    // Exact and longer settings take effect; 'refs' (1280.6, 720.2) -> 1280 x 720.
    send("colo", Payload().u32(0x11223344).bytes);
    send("widt", Payload().u8(7).longer());
    send("ower", Payload().u32(8).bytes);
    send("refs", Payload().f64(1280.6).f64(720.2).longer());
    barrier();
    mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN, 64, 32);
    reqg = await("reqg", 2);
    ASSERT_EQ(reqg.size(), 2u);
    // The peer resolves the pending id while the button is held: a short 'resg' is ignored.
    const Bytes pending(reqg[1].begin() + 4, reqg[1].end());
    send("resg", Payload().u32(900).raw(pending.data(), 4).shorter());
    send("resg", Payload().u32(777).raw(pending.data(), 4).bytes);
    barrier();
    mouse(PP_INPUTEVENT_TYPE_MOUSEUP, 64, 32);
    addg = await("addg", 2);
    ASSERT_EQ(addg.size(), 2u);
    EXPECT_EQ(hexOf(addg[1]),
              hexOf(GraphicRecordPayload(0, 777, 8, 0x11223344, 7, {{819.2f, 409.6f}}).bytes));

    // Non-finite refer sizes are refused whole.
    send("refs", Payload().f64(std::nan("")).f64(100).bytes);
    send("refs", Payload().f64(1.0 / 0.0).f64(100).bytes);
    barrier();

    // 'oper': 3 bytes ignored; EraseMode taps ask with 'rqdg' (28 bytes, zero outside the ids).
    send("addg", GraphicRecordPayload(1, 55, 66, kBlack, 50, {{1000, 1000}, {1100, 1000}}).bytes);
    send("oper", Payload().u32(1).shorter());
    barrier();
    stroke({{10, 80}, {12, 80}});
    EXPECT_EQ(await("addg", 3).size(), 3u);
    send("oper", Payload().u32(1).longer());
    barrier();
    mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN, 80, 78);  // by the first point of stroke 55 (view 78.1, 78.1)
    const std::vector<Bytes> rqdg = await("rqdg", 1);
    ASSERT_EQ(rqdg.size(), 1u);
    EXPECT_EQ(hexOf(rqdg[0]), hexOf(Payload().u32(55).u32(66).zeros(20).bytes));
    // 'rsdg': 8 bytes or allowed 0 change nothing; allowed 1 erases and answers 'delg'.
    send("rsdg", Payload().u32(55).u32(66).u8(1).shorter());
    send("rsdg", Payload().u32(55).u32(66).u8(0).bytes);
    barrier();
    EXPECT_TRUE(received("delg").empty());
    EXPECT_EQ(pixel(82, 78), kBlack);
    send("rsdg", Payload().u32(55).u32(66).u8(1).longer());
    barrier();
    ASSERT_EQ(received("delg").size(), 1u);
    EXPECT_EQ(hexOf(received("delg")[0]), hexOf(Payload().u32(0).u32(55).u32(66).zeros(16).bytes));
    EXPECT_EQ(pixel(82, 78), kWhite);

    // LaserMode: a move sends 'laso' in refer units; the right edge sends nothing.
    send("oper", Payload().u32(3).bytes);
    barrier();
    mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, 50, 25, false);
    mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, 100, 25, false);
    mainBarrier();
    const std::vector<Bytes> laso = received("laso");
    ASSERT_EQ(laso.size(), 1u);
    EXPECT_EQ(hexOf(laso[0]), hexOf(Payload().f64(50 / 0.078125).f64(25 / 0.078125).bytes));
    // Mode 2: nothing at all.
    send("oper", Payload().u32(2).bytes);
    barrier();
    stroke({{10, 10}, {20, 20}});
    mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, 30, 30, false);
    mainBarrier();
    EXPECT_EQ(received("reqg").size(), 3u);
    EXPECT_EQ(received("laso").size(), 1u);
    EXPECT_EQ(received("rqdg").size(), 1u);
}

// Writes a PNG of the given rows (R G B A words, top row first).
std::string writePng(const std::string& name, size_t w, size_t h, const std::vector<uint32_t>& words) {
    const std::string path = vorn::testing::root() + "/" + name;
    CGImageRef image = MakeRgbaImage(w, h, words);
    CGImageSave(image, path.c_str());
    CGImageRelease(image);
    return path;
}

TEST_F(WhiteboardHostTest, ImagesLaserCursorAndSave) {
    open("wb-images", 100, 100);
    send("addp", Payload().u32(1).bytes);
    // A red top half over a blue bottom half, drawn upright over the whole page.
    const std::string background = writePng("bg.png", 2, 2, {0xff0000ff, 0xff0000ff, 0x0000ffff, 0x0000ffff});
    send("bgim", Payload().text(background).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 10), 0xff0000ffu);
    EXPECT_EQ(pixel(50, 90), 0x0000ffffu);
    // An unreadable path removes it.
    send("bgim", Payload().text(background + ".missing").bytes);
    barrier();
    EXPECT_EQ(pixel(50, 10), kWhite);

    // The laser picture: 'lasi' of 15 bytes is ignored, 16 shows it.
    const std::string laser = writePng("laser.png", 10, 10, std::vector<uint32_t>(100, 0x00ff00ff));
    send("refs", Payload().f64(100).f64(100).bytes);  // zoom 1
    send("laim", Payload().text(laser).bytes);
    send("lasi", Payload().f64(50).f64(50).shorter());
    barrier();
    EXPECT_EQ(pixel(50, 50), kWhite);
    send("lasi", Payload().f64(50).f64(50).bytes);
    barrier();
    EXPECT_EQ(pixel(50, 50), 0x00ff00ffu);
    EXPECT_EQ(pixel(46, 46), 0x00ff00ffu);
    EXPECT_EQ(pixel(44, 44), kWhite);
    send("lasi", Payload().f64(std::nan("")).f64(1e300).bytes);  // ignored
    send("lasd", Bytes{});
    barrier();
    EXPECT_EQ(pixel(50, 50), kWhite);

    // The custom cursor applies at the next mouse event; an unreadable picture switches it off.
    const std::string cursor = writePng("cursor.png", 4, 4, std::vector<uint32_t>(16, 0x000000ff));
    send("cuim", Payload().text(cursor).bytes);
    send("cuhs", Payload().f64(3.9).f64(-2.7).shorter());
    send("cuhs", Payload().f64(3.9).f64(-2.7).bytes);
    send("sysm", Payload().zeros(15).bytes);
    barrier();
    mouse(PP_INPUTEVENT_TYPE_MOUSEENTER, 10, 10, false);
    EXPECT_EQ(host->lastCursorType(instance), PP_MOUSECURSOR_TYPE_CUSTOM);
    mouse(PP_INPUTEVENT_TYPE_MOUSELEAVE, 10, 10, false);
    EXPECT_EQ(host->lastCursorType(instance), PP_MOUSECURSOR_TYPE_POINTER);
    send("cuim", Payload().text(cursor + ".missing").bytes);
    barrier();
    mouse(PP_INPUTEVENT_TYPE_MOUSEENTER, 10, 10, false);
    EXPECT_EQ(host->lastCursorType(instance), PP_MOUSECURSOR_TYPE_POINTER);

    // 'save': one page per page, through a temporary file; a short path length refuses the message.
    send("addp", Payload().u32(2).bytes);
    const std::string tiff = vorn::testing::root() + "/board.tiff";
    const Payload save = Payload().u16(0).zeros(2).u32(static_cast<uint32_t>(tiff.size())).text(tiff);
    send("save", save.shorter());
    barrier();
    EXPECT_EQ(CGImageCreateFromPath(tiff.c_str()), nullptr);
    send("save", save.longer());
    barrier();
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(tiff.c_str()), static_cast<CFIndex>(tiff.size()), false);
    CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
    CFRelease(url);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CGImageSourceGetCount(source), 2u);
    CGImageRef first = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CGImageGetWidth(first), 100u);
    EXPECT_EQ(CGImageGetHeight(first), 100u);
    CGImageRelease(first);
    CFRelease(source);

    // A cursor picture still set when the element goes is released with it.
    send("cuim", Payload().text(cursor).bytes);
    barrier();
    EXPECT_FALSE(host->resourcesOf(instance).empty());
    for (const plugin_host::LeakedResource& leaked : host->destroyInstance(instance))
        ADD_FAILURE() << "left behind: " << leaked.kind << " " << leaked.resource;
}

}  // namespace
}  // namespace whiteboard_test

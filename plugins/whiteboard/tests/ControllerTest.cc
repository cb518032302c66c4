#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugins/framework/PluginImageUtils.h"
#include "plugins/whiteboard/GraphicsPage.h"
#include "plugins/whiteboard/PageBox.h"
#include "plugins/whiteboard/WhiteboardViewProxy.h"
#include "plugins/whiteboard/tests/PixelReader.h"
#include "quartz/ImageIO.h"

namespace {

// Records what the controller asks of its view.
class RecordingDelegate : public IWhiteboardViewProxyReversedDelegate {
public:
    struct Added {
        unsigned id, owner, rgba;
        int deny;
        unsigned brush;
        std::vector<whiteboard::models::Point> points;
    };
    int frames = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> lastFrame;
    mutable std::vector<std::string> calls;
    mutable std::vector<Added> added;
    mutable int nextId = 100;
    bool allowErase = false;

    void onUpdateFrameBuffer(const unsigned char* data, int length, int w, int h) override {
        ++frames;
        width = w, height = h;
        lastFrame.assign(data, data + length);
    }
    int onResolveGraphicPendingId(const int&) const override {
        calls.push_back("reqg");
        return nextId++;
    }
    void onAddGraphic(const unsigned& id, const unsigned& owner, const int& deny, const unsigned& rgba,
                      const unsigned char& brush,
                      const std::vector<const whiteboard::models::Point*>& points) const override {
        Added a{id, owner, rgba, deny, brush, {}};
        for (const auto* p : points) a.points.push_back(*p);
        added.push_back(a);
        calls.push_back("addg " + std::to_string(id));
    }
    void onRemoveGraphic(const unsigned& id, const unsigned& owner) const override {
        calls.push_back("delg " + std::to_string(id) + " " + std::to_string(owner));
    }
    bool onCanRemoveGraphic(const unsigned& id, const unsigned& owner) const override {
        calls.push_back("rqdg " + std::to_string(id) + " " + std::to_string(owner));
        return allowErase;
    }
    void onUpdateLaserPointer(double x, double y) const override {
        std::ostringstream text;
        text << "laso " << x << " " << y;
        calls.push_back(text.str());
    }
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = &lastFrame[(static_cast<size_t>(y) * width + x) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
};

MouseEvent mouse(MouseEventType type, double x, double y) {
    MouseEvent e{};
    e.type = type;
    e.x = x, e.y = y;
    return e;
}

class ControllerTest : public ::testing::Test {
protected:
    // As the view's onCreate and onWindowLoad leave it.
    void start(double w, double h) {
        proxy.setFrameSize(CGSizeMake(w, h));
        proxy.setReferSize(1000, 1000);
        proxy.setDelegate(&view);
    }
    size_t strokes(unsigned pageId) {
        size_t n = 0;
        proxy.inspect([&](const PageBox& pages) {
            if (GraphicsPage* page = pages.pageForId(pageId)) n = page->graphics().size();
        });
        return n;
    }
    unsigned activePageId() {
        unsigned id = ~0u;
        proxy.inspect([&](const PageBox& pages) {
            if (GraphicsPage* page = pages.activePage()) id = page->pageId();
        });
        return id;
    }
    void drag(std::initializer_list<CGPoint> points) {
        bool first = true;
        for (CGPoint p : points) {
            proxy.handleMouseEvent(mouse(first ? MouseEventDown : MouseEventDragged, p.x, p.y));
            first = false;
        }
    }

    WhiteboardViewProxy proxy;
    RecordingDelegate view;
};

TEST_F(ControllerTest, ZoomFromFrameAndReferSize) {
    start(800, 600);
    EXPECT_DOUBLE_EQ(proxy.zoomFactor(), 0.8);
    proxy.addPage(1);
    drag({CGPointMake(400, 300)});
    proxy.handleMouseEvent(mouse(MouseEventUp, 400, 300));
    ASSERT_EQ(view.added.size(), 1u);
    ASSERT_EQ(view.added[0].points.size(), 1u);
    EXPECT_DOUBLE_EQ(view.added[0].points[0].x, 500);
    EXPECT_DOUBLE_EQ(view.added[0].points[0].y, 375);
    EXPECT_EQ(view.added[0].id, 100u);
    EXPECT_EQ(view.added[0].rgba, 0xff44ddffu);
    EXPECT_EQ(view.added[0].brush, 5u);

    // setReferSize(0, 0) leaves the zoom as it is.
    proxy.setReferSize(0, 0);
    EXPECT_DOUBLE_EQ(proxy.zoomFactor(), 0.8);
    // A refer width of 0 with a height never makes the zoom infinite.
    proxy.setReferSize(0, 500);
    proxy.setFrameSize(CGSizeMake(400, 300));
    EXPECT_DOUBLE_EQ(proxy.zoomFactor(), 0.8);
}

TEST_F(ControllerTest, FirstFrameSizeBecomesTheReferSize) {
    proxy.setDelegate(&view);
    proxy.addPage(1);
    proxy.addPage(2);
    proxy.setFrameSize(CGSizeMake(300, 200));
    EXPECT_DOUBLE_EQ(proxy.zoomFactor(), 1.0);
    EXPECT_EQ(proxy.referSize().width, 300);
    // Only the active page got the size and a redraw.
    proxy.inspect([](const PageBox& pages) {
        EXPECT_EQ(pages.pageForId(1)->frameSize().width, 300);
        EXPECT_EQ(pages.pageForId(2)->frameSize().width, 0);
    });
    EXPECT_EQ(view.width, 300);
}

TEST_F(ControllerTest, PageActivation) {
    start(100, 100);
    proxy.addPage(7);
    proxy.addPage(9);
    EXPECT_EQ(activePageId(), 7u);
    const int shown = view.frames;
    proxy.switchPage(7);  // already active: no display
    EXPECT_EQ(view.frames, shown);
    proxy.removePage(7);
    EXPECT_EQ(activePageId(), 9u);
    proxy.removePage(9);
    EXPECT_EQ(activePageId(), ~0u);
    const int before = view.frames;
    proxy.addPage(11);  // not shown until selected
    EXPECT_EQ(activePageId(), ~0u);
    EXPECT_EQ(view.frames, before);
    proxy.switchPage(11);
    EXPECT_EQ(activePageId(), 11u);
    EXPECT_EQ(view.frames, before + 1);
    // Commands naming a missing page are ignored.
    proxy.removePage(12);
    proxy.addGraphic(12, 1, 0, 0xff, 5, {CGPointMake(1, 1), CGPointMake(2, 2)});
    EXPECT_EQ(view.frames, before + 1);
}

TEST_F(ControllerTest, PeerStrokesDuplicatesAndClearWithoutRedraw) {
    start(100, 100);  // zoom 0.1
    proxy.addPage(1);
    const std::vector<CGPoint> line = {CGPointMake(100, 500), CGPointMake(900, 500)};
    proxy.addGraphic(1, 42, 3, 0x000000ff, 50, line);
    proxy.addGraphic(1, 42, 3, 0xff0000ff, 50, line);
    EXPECT_EQ(strokes(1), 1u);
    EXPECT_EQ(view.pixel(50, 50), 0x000000ffu);
    proxy.addGraphic(1, 43, 4, 0x000000ff, 50, {CGPointMake(100, 200), CGPointMake(900, 200)});
    EXPECT_EQ(strokes(1), 2u);

    // Owner 3 cleared without redraw: gone from the model, still in the picture.
    proxy.clearOwnerGraphics(1, 3, false);
    EXPECT_EQ(strokes(1), 1u);
    proxy.setNeedsDisplay();
    EXPECT_EQ(view.pixel(50, 50), 0x000000ffu);
    // The next full redraw (a resize) makes it disappear.
    proxy.setFrameSize(CGSizeMake(100, 100));
    EXPECT_EQ(view.pixel(50, 50), 0xffffffffu);
    EXPECT_EQ(view.pixel(50, 20), 0x000000ffu);
    proxy.clearNonOwnerGraphics(1, 4, true);
    EXPECT_EQ(strokes(1), 1u);
    proxy.clearNonOwnerGraphics(1, 3, true);
    EXPECT_EQ(strokes(1), 0u);
    EXPECT_EQ(view.pixel(50, 20), 0xffffffffu);

    // Points that are not numbers are dropped, huge ones clamped: the page keeps drawing.
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    proxy.addGraphic(1, 44, 0, 0x0000ffff, 50,
                     {CGPointMake(nan, 1), CGPointMake(100, 800), CGPointMake(inf, -inf),
                      CGPointMake(900, 800), CGPointMake(3e38, 3e38)});
    proxy.addGraphic(1, 45, 0, 0x00ff00ff, 50, {CGPointMake(100, 900), CGPointMake(900, 900)});
    EXPECT_EQ(view.pixel(50, 90), 0x00ff00ffu);
    EXPECT_EQ(view.pixel(30, 80), 0x0000ffffu);
}

TEST_F(ControllerTest, LaserPictureOffsetAndVisibility) {
    proxy.setDelegate(&view);
    proxy.setFrameSize(CGSizeMake(400, 400));
    proxy.setReferSize(200, 200);  // zoom 2
    proxy.addPage(1);
    std::vector<uint32_t> red(40 * 40, 0xff0000ff);
    CGImageRef laser = MakeRgbaImage(40, 40, red);
    proxy.setLaserImage(laser);
    CGImageRelease(laser);
    proxy.updateLaserPointer(1, 100, 100);
    // Top-left corner at ((100 - 20) x 2, (100 - 20) x 2) = (160, 160), 40 x 40 unscaled.
    EXPECT_EQ(view.pixel(161, 161), 0xff0000ffu);
    EXPECT_EQ(view.pixel(170, 170), 0xff0000ffu);
    EXPECT_EQ(view.pixel(198, 198), 0xff0000ffu);
    EXPECT_EQ(view.pixel(158, 158), 0xffffffffu);
    EXPECT_EQ(view.pixel(202, 202), 0xffffffffu);
    // The laser is never in the page's own bitmap.
    proxy.inspect([](const PageBox& pages) {
        EXPECT_EQ(TakePixels(pages.activePage()->copyDrewImage()).at(170, 170), 0xffffffffu);
    });
    // A position that is not a number is ignored; the laser stays where it was.
    proxy.updateLaserPointer(1, std::nan(""), 5);
    EXPECT_EQ(view.pixel(170, 170), 0xff0000ffu);
    proxy.deleteLaserPointer(1);
    EXPECT_EQ(view.pixel(170, 170), 0xffffffffu);
}

TEST_F(ControllerTest, DrawingStrokesLocally) {
    start(200, 100);  // zoom 0.2
    proxy.addPage(1);
    proxy.setColor(0x112233ff);
    proxy.setWidth(9);
    proxy.setOwnerId(77);
    // A drag that leaves the page (x = 200 is outside) ends the stroke and sends it.
    drag({CGPointMake(10, 10), CGPointMake(20, 10), CGPointMake(30, 10), CGPointMake(200, 10)});
    ASSERT_EQ(view.added.size(), 1u);
    EXPECT_EQ(view.added[0].owner, 77u);
    EXPECT_EQ(view.added[0].rgba, 0x112233ffu);
    EXPECT_EQ(view.added[0].brush, 9u);
    EXPECT_EQ(view.added[0].points.size(), 3u);
    // Back inside with the button held: nothing more.
    proxy.handleMouseEvent(mouse(MouseEventDragged, 50, 50));
    proxy.handleMouseEvent(mouse(MouseEventUp, 50, 50));
    EXPECT_EQ(view.added.size(), 1u);
    EXPECT_EQ(strokes(1), 1u);

    // A press while a stroke is being drawn finishes and sends the old one first.
    drag({CGPointMake(10, 50), CGPointMake(20, 50)});
    drag({CGPointMake(10, 80)});
    ASSERT_EQ(view.added.size(), 2u);
    EXPECT_EQ(view.added[1].points.size(), 2u);
    // A mode change during a drag: the release still finishes the stroke.
    proxy.handleMouseEvent(mouse(MouseEventDragged, 30, 80));
    proxy.setOperationMode(EraseMode);
    proxy.handleMouseEvent(mouse(MouseEventUp, 30, 80));
    ASSERT_EQ(view.added.size(), 3u);
    EXPECT_EQ(strokes(1), 3u);
}

TEST_F(ControllerTest, ResolvedIdsAreReKeyed) {
    start(100, 100);
    proxy.addPage(1);
    drag({CGPointMake(10, 10), CGPointMake(20, 20)});  // provisional id 100
    unsigned pending = 0;
    proxy.inspect([&](const PageBox& pages) { pending = pages.activePage()->drawingLine()->pendingId(); });
    proxy.resolveGraphicPending(pending + 1, 555);  // another stroke's answer: nothing
    proxy.resolveGraphicPending(pending, 500);
    proxy.handleMouseEvent(mouse(MouseEventUp, 20, 20));
    ASSERT_EQ(view.added.size(), 1u);
    EXPECT_EQ(view.added[0].id, 500u);
    // The provisional id no longer blocks a peer stroke that has it.
    proxy.addGraphic(1, 100, 9, 0xff, 5, {CGPointMake(1, 1), CGPointMake(2, 2)});
    EXPECT_EQ(strokes(1), 2u);
    proxy.addGraphic(1, 500, 9, 0xff, 5, {CGPointMake(1, 1), CGPointMake(2, 2)});
    EXPECT_EQ(strokes(1), 2u);
    // A resolution after the release changes nothing.
    proxy.resolveGraphicPending(pending, 600);
    proxy.removeGraphic(1, 500);
    EXPECT_EQ(strokes(1), 1u);
}

TEST_F(ControllerTest, EraseAsksThePeerFirst) {
    start(100, 100);  // zoom 0.1
    proxy.addPage(1);
    proxy.addGraphic(1, 42, 3, 0x000000ff, 50, {CGPointMake(100, 500), CGPointMake(900, 500)});
    proxy.setOperationMode(EraseMode);
    view.calls.clear();
    proxy.handleMouseEvent(mouse(MouseEventDown, 10, 50));  // on the first point (view pixels)
    EXPECT_EQ(view.calls, std::vector<std::string>{"rqdg 42 3"});
    EXPECT_EQ(strokes(1), 1u);
    proxy.handleMouseEvent(mouse(MouseEventDown, 50, 10));  // far from both points
    EXPECT_EQ(view.calls.size(), 1u);
    // The peer allows it: removed from the page active now, 'delg' sent.
    proxy.removeGraphicOnEraserMode(42, 3);
    EXPECT_EQ(strokes(1), 0u);
    EXPECT_EQ(view.calls.back(), "delg 42 3");
    EXPECT_EQ(view.pixel(50, 50), 0xffffffffu);
    // An id the active page does not hold: nothing erased, 'delg' all the same.
    proxy.removeGraphicOnEraserMode(43, 3);
    EXPECT_EQ(view.calls.back(), "delg 43 3");
    // A delegate that allows the erase at once.
    proxy.addGraphic(1, 44, 3, 0x000000ff, 50, {CGPointMake(100, 500), CGPointMake(900, 500)});
    view.allowErase = true;
    proxy.handleMouseEvent(mouse(MouseEventDown, 90, 50));
    EXPECT_EQ(strokes(1), 0u);
    EXPECT_EQ(view.calls.back(), "delg 44 3");
}

TEST_F(ControllerTest, LaserModeAndInertModes) {
    start(200, 100);  // zoom 0.2
    proxy.addPage(1);
    proxy.setOperationMode(LaserMode);
    proxy.handleMouseEvent(mouse(MouseEventMove, 50, 20));
    proxy.handleMouseEvent(mouse(MouseEventMove, 200, 20));  // on the right edge: outside
    proxy.handleMouseEvent(mouse(MouseEventMove, 20, 100));  // on the bottom edge
    EXPECT_EQ(view.calls, std::vector<std::string>{"laso 250 100"});
    for (unsigned mode : {2u, 4u, 99u}) {
        proxy.setOperationMode(mode);
        view.calls.clear();
        const int frames = view.frames;
        drag({CGPointMake(10, 10), CGPointMake(20, 20), CGPointMake(30, 30)});
        proxy.handleMouseEvent(mouse(MouseEventUp, 30, 30));
        proxy.handleMouseEvent(mouse(MouseEventMove, 40, 40));
        EXPECT_TRUE(view.calls.empty()) << mode;
        EXPECT_EQ(view.frames, frames) << mode;
        EXPECT_EQ(strokes(1), 0u) << mode;
    }
}

TEST_F(ControllerTest, SaveWritesEveryRenderedPage) {
    start(40, 30);
    proxy.addPage(1);
    proxy.addPage(2);
    proxy.addPage(3);
    const std::string path = std::string(getenv("VORN_ROOT")) + "/board.tiff";
    proxy.save(0, path.c_str());
    CGImageRef first = CGImageCreateFromPath(path.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CGImageGetWidth(first), 40u);
    EXPECT_EQ(Pixels(first).at(5, 5) >> 8, 0xffffffu);  // white page (alpha as stored)
    CGImageRelease(first);
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.c_str()), static_cast<CFIndex>(path.size()), false);
    CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CGImageSourceGetCount(source), 3u);
    CFRelease(source);
    CFRelease(url);

    // An empty board writes nothing and keeps an existing file.
    WhiteboardViewProxy empty;
    testing::internal::CaptureStderr();
    empty.save(0, path.c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to write image to destination"),
              std::string::npos);
    CGImageRef still = CGImageCreateFromPath(path.c_str());
    EXPECT_NE(still, nullptr);
    CGImageRelease(still);
}

}  // namespace

#include <gtest/gtest.h>

#include "plugins/whiteboard/GraphicsPage.h"
#include "plugins/whiteboard/PageBox.h"
#include "plugins/whiteboard/tests/PixelReader.h"

using whiteboard::models::Graffiti;

namespace {

Graffiti* stroke(unsigned id, unsigned rgba, int brush, std::initializer_list<CGPoint> points) {
    auto* g = new Graffiti();
    g->setGraphicId(id);
    g->setRgba(rgba);
    g->setBrush(brush);
    for (CGPoint p : points) g->addPoint(p);
    return g;
}

TEST(GraphicsPage, FullRedrawFillsAndDrawsStrokesWithCopyBlendingAndRoundCaps) {
    GraphicsPage page;
    page.setFrameSize(CGSizeMake(60, 40));
    page.setBackgroundColor(0x336699ff);
    page.redrawDrewImage(1.0, true);
    const Pixels fill = TakePixels(page.copyDrewImage());
    ASSERT_EQ(fill.width, 60u);
    ASSERT_EQ(fill.height, 40u);
    EXPECT_EQ(fill.at(0, 0), 0x336699ffu);
    EXPECT_EQ(fill.at(59, 39), 0x336699ffu);

    // Opaque black, 10 wide, from (20, 15) to (40, 15): round caps reach 5 beyond each end.
    page.setBackgroundColor(0xffffffff);
    page.addGraphic(stroke(1, 0x000000ff, 10, {CGPointMake(20, 15), CGPointMake(40, 15)}));
    // Half-transparent red, 10 wide, at y = 32 (top-left origin: near the bottom).
    page.addGraphic(stroke(2, 0xff000080, 10, {CGPointMake(10, 32), CGPointMake(50, 32)}));
    page.redrawDrewImage(1.0, true);
    const Pixels p = TakePixels(page.copyDrewImage());
    EXPECT_EQ(p.at(30, 15), 0x000000ffu);
    EXPECT_EQ(p.at(16, 15), 0x000000ffu);  // inside the start cap; a butt end leaves it white
    EXPECT_EQ(p.at(43, 15), 0x000000ffu);
    EXPECT_EQ(p.at(13, 15), 0xffffffffu);  // beyond the cap
    EXPECT_EQ(p.at(46, 15), 0xffffffffu);
    EXPECT_EQ(p.at(30, 11), 0x000000ffu);
    EXPECT_EQ(p.at(30, 8), 0xffffffffu);
    // Copy blending: the translucent stroke replaces the white instead of mixing with it.
    EXPECT_NEAR(p.channel(30, 32, 3), 0x80, 1);
    EXPECT_NEAR(p.channel(30, 32, 0), 0x80, 1);  // premultiplied red
    EXPECT_EQ(p.channel(30, 32, 1), 0);
    EXPECT_EQ(p.at(30, 25), 0xffffffffu);
}

TEST(GraphicsPage, BackgroundImageIsDrawnUprightOverTheWholePage) {
    // 2 x 2: a red top row over a blue bottom row.
    CGImageRef image = MakeRgbaImage(2, 2, {0xff0000ff, 0xff0000ff, 0x0000ffff, 0x0000ffff});
    ASSERT_NE(image, nullptr);
    GraphicsPage page;
    page.setFrameSize(CGSizeMake(40, 30));
    page.setBackgroundImage(image);
    CGImageRelease(image);
    page.redrawDrewImage(1.0, true);
    const Pixels p = TakePixels(page.copyDrewImage());
    EXPECT_EQ(p.at(20, 2), 0xff0000ffu);
    EXPECT_EQ(p.at(20, 27), 0x0000ffffu);
    // Padded edges: the corners keep the edge colour at full strength.
    EXPECT_EQ(p.at(0, 0), 0xff0000ffu);
    EXPECT_EQ(p.at(39, 29), 0x0000ffffu);
}

TEST(GraphicsPage, SnapshotKeepsWhatWasDrawnSinceTheLastFullRedraw) {
    GraphicsPage page;
    EXPECT_EQ(page.copyDrewImage(), nullptr);
    page.redrawDrewImage(1.0, true);  // frame (0, 0): never rendered
    EXPECT_EQ(page.copyDrewImage(), nullptr);

    page.setFrameSize(CGSizeMake(30, 30));
    page.setBackgroundColor(0xffffffff);
    page.redrawDrewImage(1.0, true);
    Graffiti* g = stroke(7, 0x00ff00ff, 4, {CGPointMake(5, 5), CGPointMake(25, 5)});
    page.addGraphic(g);
    g->drawInContext(page.context(), 1.0);
    page.redrawDrewImage(1.0, false);
    EXPECT_EQ(TakePixels(page.copyDrewImage()).at(15, 5), 0x00ff00ffu);
    // Removed from the model, still in the bitmap until the next full redraw.
    page.removeGraphic(7);
    EXPECT_TRUE(page.graphics().empty());
    page.redrawDrewImage(1.0, false);
    EXPECT_EQ(TakePixels(page.copyDrewImage()).at(15, 5), 0x00ff00ffu);
    page.redrawDrewImage(1.0, true);
    EXPECT_EQ(TakePixels(page.copyDrewImage()).at(15, 5), 0xffffffffu);
}

TEST(GraphicsPage, ResizeKeepsTheBitmapOnlyAtTheSameWholeSize) {
    GraphicsPage page;
    page.setBackgroundColor(0xff0000ff);
    page.setFrameSize(CGSizeMake(20, 10));
    page.redrawDrewImage(1.0, true);
    page.setFrameSize(CGSizeMake(20, 10));
    page.redrawDrewImage(1.0, false);
    EXPECT_EQ(TakePixels(page.copyDrewImage()).at(5, 5), 0xff0000ffu);
    page.setFrameSize(CGSizeMake(21, 10));
    page.redrawDrewImage(1.0, false);
    EXPECT_EQ(TakePixels(page.copyDrewImage()).at(5, 5), 0u);
    // A fraction never equals the whole-pixel bitmap: each such resize starts blank.
    page.setFrameSize(CGSizeMake(20.5, 10));
    page.redrawDrewImage(1.0, true);
    page.setFrameSize(CGSizeMake(20.5, 10));
    page.redrawDrewImage(1.0, false);
    const Pixels p = TakePixels(page.copyDrewImage());
    EXPECT_EQ(p.width, 20u);
    EXPECT_EQ(p.at(5, 5), 0u);
}

TEST(GraphicsPage, IdIndexFollowsResolvedIdsAndRemovesTheGraphicItself) {
    GraphicsPage page;
    Graffiti* local = stroke(5, 0xff, 5, {});
    page.addGraphic(local);
    page.setDrawingLine(local);
    // The peer resolves the provisional id 5 to 9.
    local->setGraphicId(9);
    page.rekeyGraphic(local, 5);
    EXPECT_EQ(page.graphicForId(5), nullptr);
    EXPECT_EQ(page.graphicForId(9), local);
    // A later graphic with a taken id is kept but not registered; removing it
    // leaves the first one's key alone.
    Graffiti* twin = stroke(9, 0xff, 5, {});
    page.addGraphic(twin);
    page.removeGraphic(static_cast<const whiteboard::models::Graphic*>(twin));
    EXPECT_EQ(page.graphicForId(9), local);
    page.removeGraphic(9);
    EXPECT_EQ(page.graphicForId(9), nullptr);
    EXPECT_EQ(page.drawingLine(), nullptr);
    EXPECT_TRUE(page.graphics().empty());
}

TEST(GraphicsPage, HitTestPicksTheOldestStroke) {
    GraphicsPage page;
    Graffiti* older = stroke(1, 0xff, 5, {CGPointMake(0, 0), CGPointMake(10, 0)});
    Graffiti* newer = stroke(2, 0xff, 5, {CGPointMake(0, 0), CGPointMake(10, 0)});
    page.addGraphic(older);
    page.addGraphic(newer);
    EXPECT_EQ(page.graphicAtPoint(CGPointMake(1, 1)), older);
    EXPECT_EQ(page.graphicAtPoint(CGPointMake(100, 100)), nullptr);
}

TEST(PageBox, ActivePageAndLookups) {
    PageBox box;
    EXPECT_EQ(box.activePage(), nullptr);
    auto* a = new GraphicsPage();
    a->setPageId(7);
    auto* b = new GraphicsPage();
    b->setPageId(9);
    box.addPage(a);
    box.addPage(b);
    EXPECT_EQ(box.activePage(), a);
    EXPECT_EQ(box.pageForId(9), b);
    EXPECT_EQ(box.pageForId(8), nullptr);
    box.setActivePage(b);
    EXPECT_EQ(box.activeIndex(), 1u);
    GraphicsPage stranger;
    box.setActivePage(&stranger);
    EXPECT_EQ(box.activeIndex(), 1u);
    box.removePage(b);
    EXPECT_EQ(box.activePage(), nullptr);  // index 1 is past the end now
    EXPECT_EQ(box.size(), 1u);
    EXPECT_EQ(box.indexForPage(a), 0);
}

}  // namespace

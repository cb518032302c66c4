#include <gtest/gtest.h>

#include "AppKit/AppKit.h"
#include "launcher/ClientApplication.h"
#include "launcher/StatusItemView.h"
#include "testing/test_root.h"

namespace {

NSImage* makeIcon(int width, int height, double red, double green, double blue) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    const std::string path = vorn::testing::root() + "/icon" + std::to_string(width) +
                             std::to_string(int(red)) + std::to_string(int(green)) + ".png";
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    return NSImage::imageWithContentsOfFile(path);
}

uint32_t pixel(cairo_surface_t* surface, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
}

// The first column and row (surface coordinates) that hold `colour`.
std::pair<int, int> topLeftOf(cairo_surface_t* surface, uint32_t colour) {
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
            if (pixel(surface, x, y) == colour) return {x, y};
    return {-1, -1};
}

class Recorder : public NSApplicationDelegate {
public:
    Recorder() {
        addAction("left:", [this](NSObject*) { calls.push_back("left"); });
        addAction("right:", [this](NSObject*) { calls.push_back("right"); });
    }
    std::vector<std::string> calls;
};

class MenuWatcher : public NSMenuDelegate {
public:
    void menuWillOpen(NSMenu*) override {}
    void menuDidClose(NSMenu*) override {}
};

TEST(StatusItemView, IconOrigins) {
    const struct {
        double boundsW, boundsH, iconW, iconH, x, y;
    } cases[] = {{22, 22, 16, 16, 3, 3}, {22, 22, 17, 16, 3, 3},   {22, 22, 22, 22, 0, 0},
                 {22, 22, 15, 15, 4, 4}, {22, 22, 24, 24, -1, -1}, {30, 22, 16, 16, 7, 3}};
    for (const auto& c : cases) {
        const NSPoint origin =
            StatusItemView::IconOrigin(NSMakeSize(c.boundsW, c.boundsH), NSMakeSize(c.iconW, c.iconH));
        EXPECT_EQ(origin.x, c.x) << c.iconW;
        EXPECT_EQ(origin.y, c.y) << c.iconH;
    }
}

TEST(StatusItemView, DrawsTheIconCentredAndTheAlternateWhileHighlighted) {
    NSStatusItem* item = NSStatusBar::systemStatusBar()->statusItemWithLength(22);
    StatusItemView* view = (new StatusItemView())->initWithStatusItem(item);
    EXPECT_EQ(item->view(), view);
    EXPECT_EQ(view->frame().size.width, 22);
    EXPECT_EQ(view->frame().size.height, 22);
    EXPECT_TRUE(view->isOpaque());

    NSImage* normal = makeIcon(16, 16, 1, 0, 0);
    NSImage* wide = makeIcon(17, 16, 0, 1, 0);
    view->setImage(normal);
    view->setAlternateImage(wide);
    view->display();
    EXPECT_EQ(topLeftOf(view->surface(), 0xffff0000u), std::make_pair(3, 3));
    EXPECT_EQ(topLeftOf(view->surface(), 0xff00ff00u), std::make_pair(-1, -1));
    EXPECT_EQ(pixel(view->surface(), 0, 0), 0xffecececu);

    view->setHighlighted(true);
    view->display();
    EXPECT_EQ(topLeftOf(view->surface(), 0xff00ff00u), std::make_pair(3, 3));  // x = roundf(2.5) = 3
    EXPECT_EQ(pixel(view->surface(), 19, 10), 0xff00ff00u);                    // 17 wide: columns 3..19
    EXPECT_EQ(pixel(view->surface(), 20, 10), 0xff1f6fe5u);                    // highlighted background
    EXPECT_EQ(topLeftOf(view->surface(), 0xffff0000u), std::make_pair(-1, -1));
}

TEST(StatusItemView, RedisplayRules) {
    NSStatusItem* item = NSStatusBar::systemStatusBar()->statusItemWithLength(22);
    StatusItemView* view = (new StatusItemView())->initWithStatusItem(item);
    NSImage* icon = makeIcon(16, 16, 1, 0, 0);
    view->display();

    view->setAlternateImage(icon);  // not highlighted: no redraw
    EXPECT_FALSE(view->needsDisplay());
    view->setImage(icon);  // always
    EXPECT_TRUE(view->needsDisplay());
    view->display();
    view->setHighlighted(false);  // the same value: nothing
    EXPECT_FALSE(view->needsDisplay());
    view->setHighlighted(true);
    EXPECT_TRUE(view->needsDisplay());
    view->display();
    view->setAlternateImage(icon);  // highlighted: redraw
    EXPECT_TRUE(view->needsDisplay());
    view->display();
    view->setLeftAction("x:");  // plain accessors
    view->setRightAction("y:");
    EXPECT_FALSE(view->needsDisplay());
    EXPECT_EQ(view->leftAction(), "x:");
}

TEST(StatusItemView, LeftClickSendsTheLeftActionRightClickAlsoOpensTheMenu) {
    NSApplication* app = NSApplication::sharedApplicationOfClass<ClientApplication>();
    Recorder recorder;
    app->setDelegate(&recorder);
    NSStatusItem* item = NSStatusBar::systemStatusBar()->statusItemWithLength(22);
    StatusItemView* view = (new StatusItemView())->initWithStatusItem(item);
    NSMenu menu;
    menu.addItem(new NSMenuItem("One", "left:"));
    view->setMenu(&menu);
    EXPECT_EQ(menu.delegate(), static_cast<NSMenuDelegate*>(view));
    view->setLeftAction("left:");
    view->setRightAction("right:");
    view->setImage(makeIcon(16, 16, 1, 0, 0));
    view->setAlternateImage(makeIcon(16, 16, 0, 1, 0));

    NSEvent* left = NSEvent::mouseEvent(NSEventTypeLeftMouseDown, view);
    app->sendEvent(left);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"left"});
    EXPECT_EQ(item->openMenu(), nullptr);
    EXPECT_FALSE(view->isHighlighted());

    NSEvent* right = NSEvent::mouseEvent(NSEventTypeRightMouseDown, view);
    app->sendEvent(right);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"left", "right"}));
    EXPECT_EQ(item->openMenu(), &menu);
    EXPECT_TRUE(view->isHighlighted());
    view->displayIfNeeded();
    EXPECT_EQ(topLeftOf(view->surface(), 0xff00ff00u), std::make_pair(3, 3));
    EXPECT_EQ(view->describeState(), "highlighted=1 image=icon1601");

    item->closeMenu(0);  // choosing the item closes the menu, then sends its action
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"left", "right", "left"}));
    EXPECT_FALSE(view->isHighlighted());
    view->displayIfNeeded();
    EXPECT_EQ(topLeftOf(view->surface(), 0xffff0000u), std::make_pair(3, 3));
    left->release();
    right->release();
    app->setDelegate(nullptr);
}

}  // namespace

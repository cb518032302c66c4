#pragma once

// One whiteboard page: its strokes (oldest first) and, while it is shown,
// its bitmap. The strokes are the page; the bitmap is drawn from them by a
// full redraw when the page needs pixels and can be given up at any time
// (releasePixels), so that a page that is not shown costs its strokes only.
// The page's picture is made from the bitmap when it is asked for. Driven by
// the controller under its mutex; the page mutex guards the copy of the
// stroke list taken for a redraw.

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "plugins/whiteboard/ImagingContext.h"
#include "plugins/whiteboard/models/Graffiti.h"

class GraphicsPage {
public:
    GraphicsPage();
    ~GraphicsPage();
    GraphicsPage(const GraphicsPage&) = delete;
    GraphicsPage& operator=(const GraphicsPage&) = delete;

    // Appends the graphic and registers it under its current id; a graphic
    // already registered under that id keeps the key.
    void addGraphic(whiteboard::models::Graphic* graphic);
    // Unregisters, deletes and removes the graphic (when it is on this page).
    void removeGraphic(const whiteboard::models::Graphic* graphic);
    // The same for the first graphic whose current id is `id`.
    void removeGraphic(const int& id);
    void removeGraphics(const std::vector<whiteboard::models::Graphic*>& graphics);
    // The graphic registered under `id`, or null.
    whiteboard::models::Graphic* graphicForId(const unsigned& id) const;
    // The first graphic (in drawing order) whose hit test accepts `point`.
    whiteboard::models::Graphic* graphicAtPoint(const CGPoint& point) const;
    bool hasGraphic(const int& id) const;
    // A graphic's id changed (a pending id resolved): it is registered under
    // the new id from now on.
    void rekeyGraphic(whiteboard::models::Graphic* graphic, unsigned oldId);

    const std::vector<whiteboard::models::Graphic*>& graphics() const { return m_graphics; }
    whiteboard::models::Graffiti* drawingLine() const { return m_drawingLine; }
    void setDrawingLine(whiteboard::models::Graffiti* line) { m_drawingLine = line; }
    void clearDrawingLine() { m_drawingLine = nullptr; }
    ImagingContext* context() { return m_context; }
    unsigned pageId() const { return m_pageId; }
    void setPageId(const unsigned& id) { m_pageId = id; }
    unsigned pendingId() const { return m_pendingId; }
    CGSize frameSize() const { return m_frameSize; }
    // Stores the size; a page with pixels keeps its bitmap at the same whole
    // size and gets a blank one at another.
    void setFrameSize(const CGSize& size);
    void setBackgroundColor(const unsigned& rgba);
    // Keeps a reference to the new image (null allowed) and releases the old one.
    void setBackgroundImage(CGImage* image);
    // A picture of the bitmap as it is now; null without pixels. The caller releases it.
    CGImage* copyDrewImage();
    // The page's picture: the bitmap's, or, without pixels, the page drawn
    // whole into a bitmap of its own for this picture only. Null for a page
    // of size (0, 0). The caller releases it.
    CGImage* copyRenderedImage(const double& zoom);
    // full: the bitmap (made when the page has none) filled with the
    // background and every stroke drawn anew. Otherwise nothing is due: what
    // was drawn into the bitmap is in the next picture made of it.
    void redrawDrewImage(const double& zoom, const bool& full);

    // Whether the page holds a bitmap, and its bytes.
    bool hasPixels() const { return m_context->context() != nullptr; }
    size_t pixelBytes() const;
    // Gives up the bitmap; the next full redraw draws the page again.
    void releasePixels();

private:
    void unregister(const whiteboard::models::Graphic* graphic);
    // The background and every stroke, into `context` of the frame size.
    void drawWhole(ImagingContext* context, const double& zoom);

    std::vector<whiteboard::models::Graphic*> m_graphics;
    std::map<uint32_t, whiteboard::models::Graphic*> m_index;
    whiteboard::models::Graffiti* m_drawingLine = nullptr;
    CGSize m_frameSize = {0, 0};
    uint32_t m_pageId = 0;
    uint32_t m_pendingId;
    double m_background[4] = {0, 0, 0, 0};
    CGImage* m_backgroundImage = nullptr;
    ImagingContext* m_context;
    std::mutex m_mutex;
};

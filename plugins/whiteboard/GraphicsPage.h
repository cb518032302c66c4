#pragma once

// One whiteboard page: its strokes (oldest first), its bitmap and the last
// rendering of that bitmap. Driven by the controller under its mutex; the
// page mutex guards the drawn image and the copy of the stroke list taken
// for a redraw.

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
    void setFrameSize(const CGSize& size);
    void setBackgroundColor(const unsigned& rgba);
    // Keeps a reference to the new image (null allowed) and releases the old one.
    void setBackgroundImage(CGImage* image);
    // Not retained; the page keeps its own reference.
    CGImage* drewImage();
    // full: background and every stroke drawn anew; else only a snapshot of the bitmap.
    void redrawDrewImage(const double& zoom, const bool& full);

private:
    void unregister(const whiteboard::models::Graphic* graphic);

    std::vector<whiteboard::models::Graphic*> m_graphics;
    std::map<uint32_t, whiteboard::models::Graphic*> m_index;
    whiteboard::models::Graffiti* m_drawingLine = nullptr;
    CGImage* m_drewImage = nullptr;
    CGSize m_frameSize = {0, 0};
    uint32_t m_pageId = 0;
    uint32_t m_pendingId;
    double m_background[4] = {0, 0, 0, 0};
    CGImage* m_backgroundImage = nullptr;
    ImagingContext* m_context;
    std::mutex m_mutex;
};

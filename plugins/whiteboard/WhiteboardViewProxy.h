#pragma once

// The whiteboard's controller: pages, pen settings, operation mode, the zoom
// between the peer's refer units and view pixels, the laser pointer and the
// batch state. Called by the view for channel commands (channel thread) and
// mouse input (main thread); one mutex serialises the page, size, zoom and
// laser work, and plain settings are single atomic values.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "plugins/framework/MouseEvent.h"
#include "plugins/whiteboard/IWhiteboardViewProxyReversedDelegate.h"
#include "quartz/CoreGraphics.h"

class GraphicsPage;
class PageBox;

enum WhiteboardOperationMode : uint32_t {
    DrawMode = 0,
    EraseMode = 1,
    LaserMode = 3,
};

class WhiteboardViewProxy {
public:
    // Refer coordinates from the peer are clamped to this magnitude.
    static constexpr double kMaxReferCoordinate = 1.0e6;

    WhiteboardViewProxy();
    ~WhiteboardViewProxy();
    WhiteboardViewProxy(const WhiteboardViewProxy&) = delete;
    WhiteboardViewProxy& operator=(const WhiteboardViewProxy&) = delete;

    // Plain settings: no lock, no redraw.
    void setDelegate(IWhiteboardViewProxyReversedDelegate* delegate) { m_delegate = delegate; }
    void setOwnerId(const unsigned& ownerId) { m_ownerId = ownerId; }
    void setColor(const unsigned& rgba) { m_color = rgba; }
    void setWidth(const unsigned char& width) { m_width = width; }
    void setOperationMode(const unsigned& mode) { m_mode = mode; }
    void beginBatch() { m_batching = true; }
    // Swapped under the mutex (the main thread may be drawing the old one).
    void setLaserImage(CGImage* image);

    void setFrameSize(const CGSize& size);
    void setReferSize(const unsigned& width, const unsigned& height);
    CGRect bounds() const;

    void addPage(const unsigned& pageId);
    void removePage(const unsigned& pageId);
    void switchPage(const unsigned& pageId);
    void setBackgroundImage(CGImage* image);
    void save(unsigned short ignored, const char* path);

    void addGraphic(unsigned pageId, unsigned graphicId, unsigned ownerId, unsigned rgba, unsigned char brush,
                    const std::vector<CGPoint>& points);
    void addGraphicBatch(unsigned pageId, unsigned graphicId, unsigned ownerId, unsigned rgba,
                         unsigned char brush, const std::vector<CGPoint>& points);
    // Redraws and shows the active page, then clears the batch flag.
    void endBatch();
    // After a batch, on the thread that loaded it: the pages behind the
    // active one are drawn with their new strokes when they are shown.
    void updateBackgroundPages();
    // Clears the batch flag of a batch whose end will never run.
    void abandonBatch() { m_batching = false; }
    void removeGraphic(unsigned pageId, unsigned graphicId);
    void clearGraphics(const unsigned& pageId, bool redraw);
    void clearOwnerGraphics(const unsigned& pageId, const unsigned& ownerId, bool redraw);
    void clearNonOwnerGraphics(const unsigned& pageId, const unsigned& ownerId, bool redraw);
    void resolveGraphicPending(const unsigned& pendingId, const unsigned& graphicId);
    void removeGraphicOnEraserMode(unsigned graphicId, unsigned ownerId);

    void updateLaserPointer(const unsigned& index, double x, double y);
    void deleteLaserPointer(const unsigned& index);

    void handleMouseEvent(const MouseEvent& event);
    void mouseEnter(const MouseEvent& event);
    void mouseExit(const MouseEvent& event);

    void setNeedsDisplay();
    // The active page with the laser picture over it; the caller releases it.
    CGImage* createDrewImage(GraphicsPage* page);

    // Read-outs for the view and tests.
    unsigned operationMode() const { return m_mode; }
    unsigned color() const { return m_color; }
    unsigned char width() const { return m_width; }
    unsigned ownerId() const { return m_ownerId; }
    bool isBatching() const { return m_batching; }
    double zoomFactor() const;
    CGSize referSize() const;
    CGSize frameSize() const;
    // The bytes of page bitmaps held now: only the active page keeps one.
    size_t pixelBytes() const;
    // Calls fn(pages) under the mutex.
    template <typename Fn>
    void inspect(Fn fn) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        fn(*m_pages);
    }

private:
    enum class ClearRule { All, Owner, NonOwner };
    void clearMatching(const unsigned& pageId, const unsigned& ownerId, bool redraw, ClearRule rule);
    bool addGraphicLocked(unsigned pageId, unsigned graphicId, unsigned ownerId, unsigned rgba,
                          unsigned char brush, const std::vector<CGPoint>& points, bool draw);
    void mouseDown(const MouseEvent& event);
    void mouseUp(const MouseEvent& event);
    void mouseMove(const MouseEvent& event);
    void mouseDragged(const MouseEvent& event);
    // Ends the page's drawing line (tail, full redraw, 'addg'); false without one.
    bool finishDrawingLine(GraphicsPage* page);
    CGPoint referPoint(const MouseEvent& event) const;
    // Only one page, the active one when it has been shown, holds pixels:
    // they move to `page` from the page that had them.
    void takePixelsLocked(GraphicsPage* page);
    // The active page with its pixels, drawn whole when it had none.
    GraphicsPage* showActivePageLocked();
    // A full redraw of `page` when it is the active page; nothing for the
    // others, which are drawn whole when shown.
    void redrawLocked(GraphicsPage* page);

    std::atomic<bool> m_batching{false};
    std::atomic<IWhiteboardViewProxyReversedDelegate*> m_delegate{nullptr};
    PageBox* m_pages;
    std::atomic<uint32_t> m_mode{DrawMode};
    std::atomic<uint32_t> m_color{0xff44ddff};
    std::atomic<uint8_t> m_width{5};
    std::atomic<uint32_t> m_ownerId{0};
    double m_zoomFactor = 1.0;
    CGSize m_referSize = {0, 0};
    CGSize m_frameSize = {0, 0};
    CGImage* m_backgroundImage = nullptr;
    std::atomic<bool> m_laserVisible{false};
    double m_laserX = 0, m_laserY = 0;
    CGImage* m_laserImage = nullptr;
    GraphicsPage* m_pixelPage = nullptr;  // the page holding the board's pixels
    mutable std::mutex m_mutex;
};

// A device-RGB bitmap context of whole width x height, R G B A premultiplied,
// not flipped; null for an empty size.
CGContext* createImageContext(const CGSize& size);

/*
 * Keeps a board of pages with strokes, draws the active page and hands its pixels to a delegate.
 * Peer commands and local mouse events both change the pages in m_pages under m_mutex, then let
 * the lock go and call setNeedsDisplay, which takes it again to copy the picture. Strokes are kept
 * in refer coordinates and multiplied by m_zoomFactor when drawn, so a resize redraws them from
 * their points. m_pixelPage names the page that may hold pixels; other pages keep their strokes
 * and are rendered when shown. Methods ending in Locked, and finishDrawingLine, referPoint and
 * createDrewImage, expect the caller to hold m_mutex.
 */
#include "plugins/whiteboard/WhiteboardViewProxy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugins/framework/PluginImageUtils.h"
#include "plugins/whiteboard/GraphicsPage.h"
#include "plugins/whiteboard/PageBox.h"
#include "plugins/whiteboard/WhiteboardLog.h"
#include "quartz/ImageIO.h"

using whiteboard::models::Graffiti;
using whiteboard::models::Graphic;

namespace {

// A refer coordinate fit for drawing: false for a value that is not a
// number or infinite; huge ones are clamped.
bool saneCoordinate(double& v) {
    // NaN and infinity have to go first: std::clamp hands a NaN back unchanged, and it would then
    // be stored in a stroke.
    if (!std::isfinite(v)) return false;
    v = std::clamp(v, -WhiteboardViewProxy::kMaxReferCoordinate, WhiteboardViewProxy::kMaxReferCoordinate);
    return true;
}

// Clamps the point in place. A false result means the caller has to drop the whole point, since y
// may not have been looked at.
bool sanePoint(CGPoint& p) { return saneCoordinate(p.x) && saneCoordinate(p.y); }

// The right and bottom edges are outside: on an 800 by 600 page x = 799.5 is in and x = 800 is
// out. A NaN coordinate fails the comparisons and counts as outside.
bool insideHalfOpen(const CGSize& size, double x, double y) {
    return x >= 0 && y >= 0 && x < size.width && y < size.height;
}

}  // namespace

CGContext* createImageContext(const CGSize& size) { return ImagingContext::createImageContext(size, false); }

WhiteboardViewProxy::WhiteboardViewProxy() : m_pages(new PageBox()) {}

// Drops the references that setBackgroundImage and setLaserImage took.
WhiteboardViewProxy::~WhiteboardViewProxy() {
    if (m_backgroundImage != nullptr) CGImageRelease(m_backgroundImage);
    if (m_laserImage != nullptr) CGImageRelease(m_laserImage);
    delete m_pages;
}

// This getter and the two after it take m_mutex, which is not recursive. Code that already holds
// it has to read the fields directly or it would deadlock.
double WhiteboardViewProxy::zoomFactor() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_zoomFactor;
}

CGSize WhiteboardViewProxy::frameSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frameSize;
}

CGSize WhiteboardViewProxy::referSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_referSize;
}

// Keeps its own reference, so the caller still owns the one it came with. Null removes the image.
// No redraw is started here: a new image shows with the next picture made while the laser is
// visible.
void WhiteboardViewProxy::setLaserImage(CGImage* image) {
    CGImage* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (image == m_laserImage) return;
        old = m_laserImage;
        if (image != nullptr) CGImageRetain(image);
        m_laserImage = image;
    }
    // Released after the lock, so that freeing a large image does not hold up threads waiting for
    // the mutex.
    if (old != nullptr) CGImageRelease(old);
}

// --- Pixels -------------------------------------------------------------------

void WhiteboardViewProxy::takePixelsLocked(GraphicsPage* page) {
    // Moves the right to hold pixels to another page. The old page's pixels go before the new page
    // makes its own, so two full-size buffers need not exist together. Null just releases the
    // current ones.
    if (m_pixelPage == page) return;
    // m_pixelPage is a plain pointer into m_pages, so it has to be cleared before its page is
    // removed, as removePage does.
    if (m_pixelPage != nullptr) m_pixelPage->releasePixels();
    m_pixelPage = page;
}

GraphicsPage* WhiteboardViewProxy::showActivePageLocked() {
    GraphicsPage* page = m_pages->activePage();
    takePixelsLocked(page);
    // Pixels that are still there are taken as current, so a method that changes the active page's
    // content has to redraw it itself before the picture is copied.
    if (page != nullptr && !page->hasPixels()) page->redrawDrewImage(m_zoomFactor, true);
    return page;
}

void WhiteboardViewProxy::redrawLocked(GraphicsPage* page) {
    // A page behind the active one has no pixels to redraw: it is drawn
    // whole when it is shown.
    if (page == nullptr || page != m_pages->activePage()) return;
    // Comes before the redraw, so that the page shown before gives up its pixels first.
    takePixelsLocked(page);
    page->redrawDrewImage(m_zoomFactor, true);
}

size_t WhiteboardViewProxy::pixelBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t bytes = 0;
    for (const GraphicsPage* page : m_pages->pages()) bytes += page->pixelBytes();
    return bytes;
}

// --- Geometry ---------------------------------------------------------------

void WhiteboardViewProxy::setFrameSize(const CGSize& size) {
    {
        // The lock ends with this inner block because setNeedsDisplay locks the same mutex. The
        // other methods here that change something and then display it are built the same way.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frameSize = size;
        WB_LOG("Proxy set frame size (%f, %f).\n", size.width, size.height);
        // With no refer size yet, the first frame size becomes it and the zoom stays as it was.
        // After a first size of 800 by 600, a later width of 1200 gives 1200 / 800 = 1.5. A size
        // of 0 by 0 leaves the refer size unset, so the next call adopts its size instead.
        if (m_referSize.width == 0 && m_referSize.height == 0) {
            m_referSize = size;
            if (GraphicsPage* page = m_pages->activePage()) {
                WB_LOG("Proxy set frame size --ref----- (%f, %f).\n", size.width, size.height);
                page->setFrameSize(m_referSize);
                redrawLocked(page);
            }
        } else {
            // A refer width of 0 (with a height) would make the zoom infinite: keep the zoom.
            if (m_referSize.width != 0) m_zoomFactor = size.width / m_referSize.width;
            WB_LOG("Proxy set frame size --- pages count %d.\n", static_cast<int>(m_pages->size()));
            for (GraphicsPage* page : m_pages->pages()) {
                WB_LOG("Proxy set frame size ------ (%f, %f).\n", size.width, size.height);
                page->setFrameSize(size);
            }
            // Only the active page has pixels to draw again; the others are
            // drawn at the new size when they are shown.
            if (!m_batching) redrawLocked(m_pages->activePage());
        }
        WB_LOG("Proxy set frame size --- m_zoomFactor %f.\n", m_zoomFactor);
    }
    setNeedsDisplay();
}

// The zoom follows the widths alone: a frame 800 wide with a refer width of 1600 gives 0.5. The
// pages keep their frame size, and no picture is sent from here; that is left to the next
// setNeedsDisplay.
void WhiteboardViewProxy::setReferSize(const unsigned& width, const unsigned& height) {
    double zoom;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_referSize = CGSizeMake(width, height);
        // A width of 0 would divide by zero, so the old zoom stays, although the new refer size
        // has already been stored.
        if (width != 0) {
            m_zoomFactor = m_frameSize.width / width;
            if (!m_batching) redrawLocked(m_pages->activePage());
        }
        zoom = m_zoomFactor;
    }
    WB_LOG("Proxy set refer size --- m_zoomFactor %f. size(%u, %u)\n", zoom, width, height);
}

// Takes no lock, because addPage calls it with m_mutex held.
CGRect WhiteboardViewProxy::bounds() const {
    WB_LOG("Proxy bounds (%f, %f).\n", m_frameSize.width, m_frameSize.height);
    return CGRectMake(0, 0, m_frameSize.width, m_frameSize.height);
}

// --- Pages --------------------------------------------------------------------

void WhiteboardViewProxy::addPage(const unsigned& pageId) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A repeated id changes nothing: the existing page keeps its strokes, and no new picture
        // is sent.
        if (m_pages->pageForId(pageId) != nullptr) return;
        WB_LOG("Proxy addPage ------ (%f, %f).\n", m_frameSize.width, m_frameSize.height);
        auto* page = new GraphicsPage();
        page->setPageId(pageId);
        page->setFrameSize(bounds().size);
        page->setBackgroundColor(0xFFFFFFFF);
        page->setBackgroundImage(m_backgroundImage);
        m_pages->addPage(page);
        redrawLocked(page);  // when it is the active page
    }
    setNeedsDisplay();
}

void WhiteboardViewProxy::removePage(const unsigned& pageId) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        GraphicsPage* page = m_pages->pageForId(pageId);
        if (page == nullptr) return;
        // The page is about to leave m_pages. A pointer left here would make the next
        // takePixelsLocked call releasePixels on a removed page.
        if (page == m_pixelPage) m_pixelPage = nullptr;
        m_pages->removePage(page);
        // The last page becomes active; an emptied board has none.
        m_pages->setActiveIndex(m_pages->size() - 1);
    }
    setNeedsDisplay();
}

void WhiteboardViewProxy::switchPage(const unsigned& pageId) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        GraphicsPage* page = m_pages->pageForId(pageId);
        if (page == nullptr || page == m_pages->activePage()) return;
        // Nothing is drawn at this point. setNeedsDisplay goes through showActivePageLocked, which
        // takes the pixels from the old page and renders the new one whole.
        m_pages->setActivePage(page);
    }
    setNeedsDisplay();
}

void WhiteboardViewProxy::setBackgroundImage(CGImage* image) {
    CGImage* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (image == m_backgroundImage) return;
        old = m_backgroundImage;
        // Retained before it is stored: the caller may release its own reference as soon as this
        // returns, while addPage hands the stored image to later pages.
        if (image != nullptr) CGImageRetain(image);
        m_backgroundImage = image;
        if (GraphicsPage* page = m_pages->activePage()) {
            page->setBackgroundImage(image);
            redrawLocked(page);
        }
    }
    if (old != nullptr) CGImageRelease(old);
    setNeedsDisplay();
}

void WhiteboardViewProxy::save(unsigned short, const char* path) {
    // One page at a time: each is rendered under the mutex (pages behind the
    // active one from their strokes) and written before the next is made.
    // Pages that never had a size have no picture and are left out.
    size_t count;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The count is read once, because the destination has to be told the number of images when
        // it is created. The mutex is free between pages, so the board can change during a save;
        // hence the null check on each page below.
        count = m_pages->size();
    }
    CFURLRef url = path == nullptr ? nullptr
                                   : CFURLCreateFromFileSystemRepresentation(
                                         nullptr, reinterpret_cast<const UInt8*>(path),
                                         static_cast<CFIndex>(std::strlen(path)), false);
    if (url == nullptr) return;
    CGImageDestinationRef destination =
        CGImageDestinationCreateWithURL(url, CFSTR("public.tiff"), count, nullptr);
    CFRelease(url);
    bool ok = false;
    if (destination != nullptr) {
        for (size_t i = 0; i < count; ++i) {
            CGImage* image = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (GraphicsPage* page = m_pages->pageAt(i)) image = page->copyRenderedImage(m_zoomFactor);
            }
            if (image == nullptr) continue;
            CGImageDestinationAddImage(destination, image, nullptr);
            // The copy belongs to this loop. Releasing it on each pass keeps the save from holding
            // a reference to every page's picture at once.
            CGImageRelease(image);
        }
        ok = CGImageDestinationFinalize(destination);
        CFRelease(destination);
    }
    if (!ok) std::fprintf(stderr, "Failed to write image to destination\n");
}

// --- Strokes from the peer ------------------------------------------------------

bool WhiteboardViewProxy::addGraphicLocked(unsigned pageId, unsigned graphicId, unsigned ownerId,
                                           unsigned rgba, unsigned char brush,
                                           const std::vector<CGPoint>& points, bool draw) {
    GraphicsPage* page = m_pages->pageForId(pageId);
    // An unknown page or an id already on the page is refused before anything is allocated, so a
    // stroke sent twice is neither stored nor drawn twice.
    if (page == nullptr || page->graphicForId(graphicId) != nullptr) return false;
    auto* stroke = new Graffiti();
    stroke->setGraphicId(graphicId);
    stroke->setOwnerId(ownerId);
    stroke->setRgba(rgba);
    stroke->setBrush(brush);
    for (CGPoint p : points)
        if (sanePoint(p)) stroke->addPoint(p);
    // The stroke is added even if every point was dropped as unusable, so its id is taken and can
    // be removed later.
    page->addGraphic(stroke);
    if (draw) {
        // A page without pixels draws it when it is shown.
        if (page->hasPixels()) {
            // Just the new stroke is painted over what the context holds, and the false below asks
            // for no full redraw. That way the cost of a stroke does not grow with the number
            // already on the page.
            stroke->drawInContext(page->context(), m_zoomFactor);
            page->redrawDrewImage(m_zoomFactor, false);
        }
        WB_LOG("addGraphic %d %d", static_cast<int>(pageId), static_cast<int>(graphicId));
    }
    return true;
}

void WhiteboardViewProxy::addGraphic(unsigned pageId, unsigned graphicId, unsigned ownerId, unsigned rgba,
                                     unsigned char brush, const std::vector<CGPoint>& points) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A refused stroke leaves the page as it was, so no picture is copied or sent for it.
        if (!addGraphicLocked(pageId, graphicId, ownerId, rgba, brush, points, true)) return;
    }
    setNeedsDisplay();
}

void WhiteboardViewProxy::addGraphicBatch(unsigned pageId, unsigned graphicId, unsigned ownerId,
                                          unsigned rgba, unsigned char brush,
                                          const std::vector<CGPoint>& points) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stores without drawing or displaying, so a long batch costs one redraw in endBatch instead
    // of one for each stroke.
    addGraphicLocked(pageId, graphicId, ownerId, rgba, brush, points, false);
}

void WhiteboardViewProxy::endBatch() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Draws what the batch put off in a single pass: the strokes stored by addGraphicBatch,
        // and any zoom or size that setReferSize or setFrameSize took in without redrawing because
        // m_batching was set.
        redrawLocked(m_pages->activePage());
    }
    setNeedsDisplay();
    m_batching = false;
}

void WhiteboardViewProxy::updateBackgroundPages() {
    // The pages behind the active one hold no pixels: each is drawn whole,
    // with every stroke the batch gave it, when it is shown. Nothing is due.
    std::lock_guard<std::mutex> lock(m_mutex);
    takePixelsLocked(m_pages->activePage());
}

void WhiteboardViewProxy::removeGraphic(unsigned pageId, unsigned graphicId) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        GraphicsPage* page = m_pages->pageForId(pageId);
        if (page == nullptr) return;
        // Pixels under a removed stroke cannot be patched, so the page is drawn again from the
        // strokes that remain. If it is not the active page, redrawLocked does nothing.
        page->removeGraphic(static_cast<int>(graphicId));
        redrawLocked(page);
    }
    setNeedsDisplay();
}

void WhiteboardViewProxy::clearMatching(const unsigned& pageId, const unsigned& ownerId, bool redraw,
                                        ClearRule rule) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        GraphicsPage* page = m_pages->pageForId(pageId);
        if (page == nullptr) return;
        // Gathered first and removed afterwards, since removing strokes inside the loop would
        // change the list being walked. With ownerId 7 and strokes owned by 7 and 9, Owner picks
        // the first (true == true) and NonOwner the second (false == false).
        std::vector<Graphic*> doomed;
        for (Graphic* g : page->graphics())
            if (rule == ClearRule::All || (rule == ClearRule::Owner) == (g->ownerId() == ownerId))
                doomed.push_back(g);
        page->removeGraphics(doomed);
        // Without redraw the strokes are gone from the page, but its pixels and the delegate's
        // picture still show them until something else redraws the page.
        if (!redraw) return;
        redrawLocked(page);
    }
    setNeedsDisplay();
}

void WhiteboardViewProxy::clearGraphics(const unsigned& pageId, bool redraw) {
    // The 0 is a filler: ClearRule::All is tested first, so the owner is not compared.
    clearMatching(pageId, 0, redraw, ClearRule::All);
}
void WhiteboardViewProxy::clearOwnerGraphics(const unsigned& pageId, const unsigned& ownerId, bool redraw) {
    clearMatching(pageId, ownerId, redraw, ClearRule::Owner);
}
void WhiteboardViewProxy::clearNonOwnerGraphics(const unsigned& pageId, const unsigned& ownerId,
                                                bool redraw) {
    clearMatching(pageId, ownerId, redraw, ClearRule::NonOwner);
}

void WhiteboardViewProxy::resolveGraphicPending(const unsigned& pendingId, const unsigned& graphicId) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        GraphicsPage* page = m_pages->activePage();
        if (page == nullptr) return;
        Graffiti* line = page->drawingLine();
        // Matches the stroke in progress by its pending id, so an answer meant for another stroke
        // cannot rename this one.
        if (line != nullptr && line->pendingId() == pendingId) {
            // The old id is read before it is overwritten, because rekeyGraphic needs it to find
            // the entry the page filed the stroke under.
            const unsigned provisional = line->graphicId();
            line->setGraphicId(graphicId);
            page->rekeyGraphic(line, provisional);
        }
    }
    setNeedsDisplay();
}

void WhiteboardViewProxy::removeGraphicOnEraserMode(unsigned graphicId, unsigned ownerId) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (GraphicsPage* page = m_pages->activePage()) {
            page->removeGraphic(static_cast<int>(graphicId));
            redrawLocked(page);
        }
    }
    setNeedsDisplay();
    // Told after the lock is released, so this callback may call back into the controller, unlike
    // those made from the mouse methods.
    if (IWhiteboardViewProxyReversedDelegate* delegate = m_delegate)
        delegate->onRemoveGraphic(graphicId, ownerId);
}

// --- Laser ----------------------------------------------------------------------

void WhiteboardViewProxy::updateLaserPointer(const unsigned&, double x, double y) {
    // x and y are taken by value because the check clamps them in place. A bad coordinate leaves
    // the last laser position standing.
    if (!saneCoordinate(x) || !saneCoordinate(y)) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pages->activePage() == nullptr) return;
        m_laserVisible = true;
        m_laserX = x, m_laserY = y;
    }
    setNeedsDisplay();
}

void WhiteboardViewProxy::deleteLaserPointer(const unsigned&) {
    m_laserVisible = false;
    setNeedsDisplay();
}

// --- Mouse input ------------------------------------------------------------------

void WhiteboardViewProxy::handleMouseEvent(const MouseEvent& event) {
    switch (event.type) {
        case MouseEventDown:
            mouseDown(event);
            break;
        case MouseEventUp:
        // Leaving the view counts as a release, so a stroke ends at the edge even if the button
        // comes up outside.
        case MouseEventExit:
            mouseUp(event);
            break;
        case MouseEventMove:
            mouseMove(event);
            break;
        case MouseEventDragged:
            mouseDragged(event);
            break;
        default:
            break;
    }
}

void WhiteboardViewProxy::mouseEnter(const MouseEvent&) {}
void WhiteboardViewProxy::mouseExit(const MouseEvent& event) { mouseUp(event); }

// From view to refer coordinates: at zoom 0.5 a press at x = 300 is stored as 600. A zoom of 0
// yields infinity or NaN, which the sanePoint check in the callers turns away.
CGPoint WhiteboardViewProxy::referPoint(const MouseEvent& event) const {
    return CGPointMake(event.x / m_zoomFactor, event.y / m_zoomFactor);
}

// Ends the stroke in progress and reports it to the delegate; false means there was none. The
// delegate runs with m_mutex held, so other threads cannot remove the stroke while it is read, but
// calling back into a method that locks would deadlock.
bool WhiteboardViewProxy::finishDrawingLine(GraphicsPage* page) {
    Graffiti* line = page->drawingLine();
    if (line == nullptr) return false;
    line->appendTails(page->context(), m_zoomFactor);
    line->clearFastDrewImage();
    // The page stops treating the stroke as in progress but has to keep it in its list, because
    // line is still read below.
    page->clearDrawingLine();
    redrawLocked(page);
    if (IWhiteboardViewProxyReversedDelegate* delegate = m_delegate) {
        const int deny = line->isDeny() ? 1 : 0;
        const unsigned rgba = line->rgba();
        // The delegate takes the brush as one byte, so just the low eight bits go out: 0x105 would
        // be sent as 5.
        const unsigned char brush = static_cast<unsigned char>(line->brush() & 0xFF);
        delegate->onAddGraphic(line->graphicId(), line->ownerId(), deny, rgba, brush, line->points());
    }
    return true;
}

void WhiteboardViewProxy::mouseDown(const MouseEvent& event) {
    // Read once, so a mode change from elsewhere cannot split one press between two modes.
    const uint32_t mode = m_mode;
    bool display = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        GraphicsPage* page = m_pages->activePage();
        if (page == nullptr) return;
        // A stroke still being drawn (its release was lost, or the mode
        // changed during the drag) is finished and sent before anything new.
        display = finishDrawingLine(page);
        if (mode == DrawMode) {
            auto* stroke = new Graffiti();
            IWhiteboardViewProxyReversedDelegate* delegate = m_delegate;
            // The delegate supplies an id for the new stroke from its pending id;
            // resolveGraphicPending can replace it while the stroke is being drawn. Without a
            // delegate the stroke keeps the id it was made with.
            if (delegate != nullptr)
                stroke->setGraphicId(static_cast<unsigned>(
                    delegate->onResolveGraphicPendingId(static_cast<int>(stroke->pendingId()))));
            stroke->setOwnerId(m_ownerId);
            stroke->setRgba(m_color);
            stroke->setBrush(m_width);
            CGPoint p = referPoint(event);
            if (sanePoint(p)) stroke->addPoint(p);
            page->addGraphic(stroke);
            // The page now has the stroke both in its list and as the line in progress.
            // mouseDragged extends that line and finishDrawingLine ends it. Nothing is displayed
            // for the press itself, unless it finished an older stroke.
            page->setDrawingLine(stroke);
        } else if (mode == EraseMode) {
            Graphic* hit = page->graphicAtPoint(CGPointMake(event.x, event.y));
            if (hit != nullptr) {
                IWhiteboardViewProxyReversedDelegate* delegate = m_delegate;
                // Copied out before the removal, so that nothing is read from hit once the page
                // has let it go.
                const unsigned id = hit->graphicId(), owner = hit->ownerId();
                // The delegate can veto the removal; without one, any stroke that is hit may go.
                if (delegate == nullptr || delegate->onCanRemoveGraphic(id, owner)) {
                    page->removeGraphic(static_cast<const Graphic*>(hit));
                    redrawLocked(page);
                    if (delegate != nullptr) delegate->onRemoveGraphic(id, owner);
                    display = true;
                }
            }
        }
    }
    if (display) setNeedsDisplay();
}

void WhiteboardViewProxy::mouseDragged(const MouseEvent& event) {
    if (m_mode != DrawMode) return;
    bool leftPage = false, display = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        GraphicsPage* page = m_pages->activePage();
        if (page == nullptr) return;
        if (!insideHalfOpen(page->frameSize(), event.x, event.y)) {
            // Only noted here, because mouseUp locks the mutex this block holds. Once it has
            // finished the stroke, further drags find no line in progress, so coming back onto the
            // page draws nothing until the next press.
            leftPage = true;
        } else if (Graffiti* line = page->drawingLine()) {
            CGPoint p = referPoint(event);
            if (sanePoint(p)) {
                line->addPoint(p);
                // The point is stored either way. A false result means no new pixels, so no
                // picture is copied and sent for this move.
                if (line->drawInContextQuickly(page->context(), m_zoomFactor)) {
                    page->redrawDrewImage(m_zoomFactor, false);
                    display = true;
                }
            }
        }
    }
    if (leftPage) {
        mouseUp(event);
        return;
    }
    if (display) setNeedsDisplay();
}

void WhiteboardViewProxy::mouseUp(const MouseEvent&) {
    // In any mode: a stroke begun in DrawMode ends with its release.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        GraphicsPage* page = m_pages->activePage();
        // A release with no stroke in progress, as after a drag that left the page, ends here
        // without a new picture.
        if (page == nullptr || !finishDrawingLine(page)) return;
    }
    setNeedsDisplay();
}

void WhiteboardViewProxy::mouseMove(const MouseEvent& event) {
    if (m_mode != LaserMode) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    GraphicsPage* page = m_pages->activePage();
    IWhiteboardViewProxyReversedDelegate* delegate = m_delegate;
    if (page == nullptr || delegate == nullptr || !insideHalfOpen(page->frameSize(), event.x, event.y))
        return;
    // Sent in refer coordinates, so a receiver with another view size can apply its own zoom: x =
    // 200 at zoom 0.5 goes out as 400. The local laser position is not touched. The mutex is held
    // during the call.
    delegate->onUpdateLaserPointer(event.x / m_zoomFactor, event.y / m_zoomFactor);
}

// --- Display ----------------------------------------------------------------------

CGImage* WhiteboardViewProxy::createDrewImage(GraphicsPage* page) {
    if (page == nullptr) return nullptr;
    const CGSize size = page->frameSize();
    CGContext* context = createImageContext(size);
    if (context == nullptr) return nullptr;
    const double width = static_cast<double>(CGBitmapContextGetWidth(context));
    const double height = static_cast<double>(CGBitmapContextGetHeight(context));
    if (CGImage* drawn = page->copyDrewImage()) {
        CGContextDrawImage(context, CGRectMake(0, 0, width, height), drawn);
        CGImageRelease(drawn);
    }
    if (m_laserVisible && m_laserImage != nullptr) {
        CGContextSaveGState(context);
        // Together with the scale below this turns the y axis over, so laser positions count down
        // from the top: in a context 600 high, y = 100 lands at 600 - 100 = 500.
        CGContextTranslateCTM(context, 0, height);
        CGContextScaleCTM(context, 1, -1);
        CGContextSetShouldAntialias(context, true);
        const double w = static_cast<double>(CGImageGetWidth(m_laserImage));
        const double h = static_cast<double>(CGImageGetHeight(m_laserImage));
        // The half size is taken off before the zoom, as the board has always drawn it.
        const CGRect rect =
            CGRectMake((m_laserX - w * 0.5) * m_zoomFactor, (m_laserY - h * 0.5) * m_zoomFactor, w, h);
        CGContextDrawImage(context, rect, m_laserImage);
        CGContextRestoreGState(context);
    }
    CGImage* image = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    return image;
}

// Sends the active page's current picture to the delegate, on the calling thread. It locks m_mutex
// itself, so it must not be called with the mutex held.
void WhiteboardViewProxy::setNeedsDisplay() {
    CGImage* picture = nullptr;
    unsigned pageId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        GraphicsPage* page = showActivePageLocked();
        if (page == nullptr) return;
        // Without a delegate no one takes the picture: none is made.
        if (m_delegate == nullptr) return;
        // Either branch returns a reference owned here. The extra compositing is paid for just
        // while the laser is visible.
        picture = m_laserVisible ? createDrewImage(page) : page->copyDrewImage();
        pageId = page->pageId();
    }
    if (picture == nullptr) return;
    WB_LOG("Proxy sets Needs Display for page (%d).\n", static_cast<int>(pageId));
    // The pixels are copied out after the lock is released, which keeps this full-size copy from
    // blocking strokes and mouse input. picture is a reference of its own, so it outlives a page
    // removed meanwhile.
    CFDataRef bytes = CGImageCopyImagePixels(picture);
    IWhiteboardViewProxyReversedDelegate* delegate = m_delegate;
    if (bytes != nullptr && delegate != nullptr)
        delegate->onUpdateFrameBuffer(CFDataGetBytePtr(bytes), static_cast<int>(CFDataGetLength(bytes)),
                                      static_cast<int>(CGImageGetWidth(picture)),
                                      static_cast<int>(CGImageGetHeight(picture)));
    // The buffer goes as soon as the callback returns, so a delegate that needs the pixels later
    // has to copy them during the call.
    if (bytes != nullptr) CFRelease(bytes);
    CGImageRelease(picture);
}

/*
 * Keeps a page as an owned list of graphics plus an id index that points into it, and paints both
 * background and graphics into a bitmap on demand. The list decides drawing order and lifetime;
 * the index only serves lookup by id and may lack a graphic whose id was already taken. Painting
 * goes through one routine, used for the page's own bitmap and for a temporary one when a picture
 * is wanted of a page without pixels.
 */
#include "plugins/whiteboard/GraphicsPage.h"

#include <algorithm>

#include "plugins/whiteboard/WhiteboardLog.h"

using whiteboard::models::Graphic;

// Without a bitmap: the first full redraw makes one of the frame size.
GraphicsPage::GraphicsPage() : m_pendingId(whiteboard::models::RandomId()), m_context(new ImagingContext()) {
    m_graphics.reserve(100);
}

GraphicsPage::~GraphicsPage() {
    if (m_backgroundImage != nullptr) CGImageRelease(m_backgroundImage);
    for (Graphic* graphic : m_graphics) delete graphic;
    delete m_context;
}

// The page takes ownership: the graphic is deleted by removeGraphic or with the page.
void GraphicsPage::addGraphic(Graphic* graphic) {
    if (graphic == nullptr) return;
    m_graphics.push_back(graphic);
    m_index.emplace(graphic->graphicId(), graphic);
}

void GraphicsPage::unregister(const Graphic* graphic) {
    // By the graphic itself: a graphic that was never registered (its id was
    // taken) must not take another graphic's key with it.
    auto it = m_index.find(graphic->graphicId());
    if (it != m_index.end() && it->second == graphic) {
        m_index.erase(it);
        return;
    }
    // The graphic may still be registered under an earlier id, so search by pointer. An entry left
    // behind would point to a deleted graphic.
    for (it = m_index.begin(); it != m_index.end(); ++it)
        if (it->second == graphic) {
            m_index.erase(it);
            return;
        }
}

// Call it after the graphic has taken its new id, since that id is read from the graphic. If
// another graphic holds the new key, emplace changes nothing and this one stays in the list
// without a key.
void GraphicsPage::rekeyGraphic(Graphic* graphic, unsigned oldId) {
    auto it = m_index.find(oldId);
    if (it == m_index.end() || it->second != graphic) return;
    m_index.erase(it);
    m_index.emplace(graphic->graphicId(), graphic);
}

void GraphicsPage::removeGraphic(const Graphic* graphic) {
    auto it = std::find(m_graphics.begin(), m_graphics.end(), graphic);
    if (it == m_graphics.end()) return;
    // Must come before the delete, because unregister reads the graphic's id. The drawing line is
    // dropped for the same reason: it would be left dangling.
    unregister(graphic);
    if (m_drawingLine == graphic) m_drawingLine = nullptr;
    m_graphics.erase(it);
    delete graphic;
}

void GraphicsPage::removeGraphic(const int& id) {
    for (Graphic* graphic : m_graphics)
        if (graphic->graphicId() == static_cast<unsigned>(id)) {
            removeGraphic(static_cast<const Graphic*>(graphic));
            // Return at once: the call above erased from m_graphics, which invalidates this loop's
            // iterators.
            return;
        }
}

// The argument must not be this page's own graphics() list, because each removal erases from that
// list while this loop walks it.
void GraphicsPage::removeGraphics(const std::vector<Graphic*>& graphics) {
    for (Graphic* graphic : graphics) removeGraphic(static_cast<const Graphic*>(graphic));
}

Graphic* GraphicsPage::graphicForId(const unsigned& id) const {
    auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : it->second;
}

Graphic* GraphicsPage::graphicAtPoint(const CGPoint& point) const {
    for (Graphic* graphic : m_graphics)
        if (graphic->hitTest(point)) return graphic;
    return nullptr;
}

// Scans the list rather than the index, so it also finds a graphic that has no key, for which
// graphicForId gives null.
bool GraphicsPage::hasGraphic(const int& id) const {
    return std::any_of(m_graphics.begin(), m_graphics.end(),
                       [&](const Graphic* g) { return g->graphicId() == static_cast<unsigned>(id); });
}

void GraphicsPage::setFrameSize(const CGSize& size) {
    m_frameSize = size;
    // A page without pixels only stores the size; making a bitmap here would cost memory before a
    // redraw needs it.
    if (hasPixels()) m_context->setSize(size);
    WB_LOG("GraphicsPage:setFrameSize %f, %f", size.width, size.height);
}

// Red sits in the highest byte and alpha in the lowest. The components are stored in the order
// setFillColor takes them.
void GraphicsPage::setBackgroundColor(const unsigned& rgba) {
    m_background[0] = whiteboard::models::ColorComponent(rgba >> 24);
    m_background[1] = whiteboard::models::ColorComponent(rgba >> 16);
    m_background[2] = whiteboard::models::ColorComponent(rgba >> 8);
    m_background[3] = whiteboard::models::ColorComponent(rgba);
}

void GraphicsPage::setBackgroundImage(CGImage* image) {
    // Retained before the old one is released, so setting the same image again cannot free it in
    // between.
    if (image != nullptr) CGImageRetain(image);
    if (m_backgroundImage != nullptr) CGImageRelease(m_backgroundImage);
    m_backgroundImage = image;
}

size_t GraphicsPage::pixelBytes() const {
    CGContext* bitmap = m_context->context();
    // Whole rows are counted: at 4 bytes a pixel, a 100 x 50 bitmap with unpadded rows takes 400 *
    // 50 = 20000 bytes.
    return bitmap == nullptr ? 0 : CGBitmapContextGetBytesPerRow(bitmap) * CGBitmapContextGetHeight(bitmap);
}

// No bitmap can be made at size (0, 0), so the context drops the one it has and ends with none,
// which makes hasPixels() false.
void GraphicsPage::releasePixels() { m_context->setSize(CGSizeMake(0, 0)); }

CGImage* GraphicsPage::copyDrewImage() { return m_context->makeRgbaImage(); }

CGImage* GraphicsPage::copyRenderedImage(const double& zoom) {
    if (hasPixels()) return copyDrewImage();
    if (m_frameSize.width == 0 && m_frameSize.height == 0) return nullptr;
    // Drawn into a local context, so the page itself still has no pixels afterwards. The returned
    // image holds its own reference and outlives the scratch bitmap.
    ImagingContext scratch;
    scratch.setSize(m_frameSize);
    drawWhole(&scratch, zoom);
    return scratch.makeRgbaImage();
}

void GraphicsPage::drawWhole(ImagingContext* context, const double& zoom) {
    const CGRect whole = CGRectMake(0, 0, m_frameSize.width, m_frameSize.height);
    if (m_backgroundImage != nullptr) {
        context->drawImage(m_backgroundImage, whole);
    } else {
        context->setFillColor(m_background[0], m_background[1], m_background[2], m_background[3]);
        context->fillRect(whole);
    }
    // Only the pointers are copied under the lock, so drawing does not hold it. The graphics
    // themselves must stay alive until the loop below ends.
    std::vector<Graphic*> graphics;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        graphics = m_graphics;
    }
    for (Graphic* graphic : graphics) graphic->drawInContext(context, zoom);
}

void GraphicsPage::redrawDrewImage(const double& zoom, const bool& full) {
    WB_LOG("GraphicsPage:redrawDrewImage %f, %f", m_frameSize.width, m_frameSize.height);
    if (m_frameSize.width == 0 && m_frameSize.height == 0) return;
    if (!full) return;
    // With the copy blend mode the fill or the background image replaces
    // every pixel, so a kept bitmap needs no clearing first.
    if (!hasPixels()) m_context->setSize(m_frameSize);
    drawWhole(m_context, zoom);
}

/*
 * Fits frames into the view, uploads them as a texture and swaps them onto the screen, one swap at
 * a time. drawRect draws at once when m_drawing is null and otherwise parks the frame in
 * m_pending; the swap's completion callback reports the drawn frame, releases it and starts the
 * parked one. The drawer holds a reference to itself for each swap, so the callback finds it
 * alive. setGraphics has to come before any drawing, and GL work is done only after the drawer's
 * context has been made current.
 */
#include "plugins/framework/PluginDrawer.h"

#include <cmath>

#include "plugins/framework/CheckedSize.h"
#include "plugins/framework/PixelMath.h"
#include "plugins/framework/PluginInterfaces.h"
#include "plugins/framework/PluginLogging.h"
#include "plugins/framework/PluginPrescale.h"

namespace {
// What a swap's callback needs, allocated by doDrawRect and deleted by FlushCompletionCallback. It
// holds no counts: the drawer lives by the reference taken beside the swap, the image by the one
// in m_drawing.
struct FlushRecord {
    PluginDrawer* drawer;
    Image* image;
};
}  // namespace

PluginDrawer::PluginDrawer() = default;

PluginDrawer::~PluginDrawer() {
    if (m_graphics != 0) {
        // A view resets its drawer before it releases the context, so a
        // context still held here is alive.
        glSetCurrentContextPPAPI(m_graphics);
        dropTexture();
        m_renderPtr.reset();
    }
    m_gauss.reset();
    ReferRelease(m_drawing);
    ReferRelease(m_pending);
}

void PluginDrawer::setGraphics(PP_Resource graphics, int width, int height) {
    if (!PV_REQUIRE(0 == m_graphics, "0 == m_graphics")) return;
    if (!PV_REQUIRE(0 != graphics, "0 != graphics")) return;
    m_graphics = graphics;
    m_viewWidth = width;
    m_viewHeight = height;
    // No view has this size, so the first draw on the new context sets the viewport.
    m_viewportWidth = m_viewportHeight = -1;
    glSetCurrentContextPPAPI(m_graphics);
    m_renderPtr.reset(new GLESRender(width, height));
}

void PluginDrawer::setViewSize(int width, int height) {
    if (!PV_REQUIRE(0 != m_graphics, "0 != m_graphics")) return;
    if (!PV_REQUIRE(nullptr != m_renderPtr.get(), "nullptr != m_renderPtr.get()")) return;
    m_viewWidth = width;
    m_viewHeight = height;
    PV_LOG(2, "SetViewSize %d, %d", width, height);
    m_renderPtr->SetViewSize(width, height);
}

void PluginDrawer::reset() {
    // Without a renderer the waiting frame could never be drawn.
    ReferRelease(m_pending);
    m_pending = nullptr;
    // m_drawing is left alone, because a swap in flight still refers to that image; its completion
    // releases it and, finding no renderer, starts nothing new.
    if (m_graphics == 0) return;
    glSetCurrentContextPPAPI(m_graphics);
    dropTexture();
    m_renderPtr.reset();
    m_graphics = 0;
}

bool PluginDrawer::canDraw(const Image& image, TextureFormat format) {
    const int32_t w = image.width(), h = image.height();
    // The byte check keeps the upload from reading past the image: a 640 x 480 frame of a 4-byte
    // format must hold 1228800 bytes.
    if (FrameBytes(format, w, h).isAtMost(image.size()) && m_renderPtr->FitsTexture(w, h)) return true;
    // A peer can send such frames without end: the first one is logged.
    if (!m_refusalLogged) {
        PV_LOG(3, "PluginDrawer refuses a %d x %d frame of format %d in %d bytes (texture limit %d)", w, h,
               format, image.size(), m_renderPtr->MaxTextureSize());
        m_refusalLogged = true;
    }
    return false;
}

void PluginDrawer::drawRect(Image* image, const CGRect& rect, TextureFormat format) {
    if (image == nullptr || image->data() == nullptr || !m_renderPtr) return;
    // Refused: the screen keeps what it shows.
    if (!canDraw(*image, format)) return;
    // A null m_drawing means that no swap is outstanding. The reference taken here lasts until the
    // completion, so the caller may release its own at once.
    if (m_drawing == nullptr) {
        ReferRetain(image);
        m_drawing = image;
        doDrawRect(image, rect, format);
        return;
    }
    // A frame is in flight: this one waits and replaces one waiting unseen.
    ReferRetain(image);
    // Released only after the new frame was retained, so handing in the image that already waits
    // cannot free it in between.
    ReferRelease(m_pending);
    m_pending = image;
    m_pendingRect = rect;
    m_pendingFormat = format;
}

void PluginDrawer::doDrawRect(Image* image, const CGRect& rect, TextureFormat format) {
    auto* record = new FlushRecord{this, image};
    glSetCurrentContextPPAPI(m_graphics);
    m_imageWidth = image->width();
    m_imageHeight = image->height();
    // The area outside the image is white. Blending is off, so a frame that
    // covers the whole view replaces every pixel and needs no clear.
    RECT dst = {0, 0, truncToInt(rect.size.width), truncToInt(rect.size.height)};
    RECT src = {0, 0, m_imageWidth, m_imageHeight};
    formatDrawRect(rect, dst, src);
    // The rectangle leaves part of the view uncovered, as {0, 100, 800, 500} does in an 800 x 600
    // view.
    if (dst.left > 0 || dst.top > 0 || dst.right < m_viewWidth || dst.bottom < m_viewHeight) {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (m_viewportWidth != m_viewWidth || m_viewportHeight != m_viewHeight) {
        glViewport(0, 0, m_viewWidth, m_viewHeight);
        m_viewportWidth = m_viewWidth;
        m_viewportHeight = m_viewHeight;
    }
    if (format != TextureFormatI420 && m_stretchAlgorithm)
        doDrawPrescaled(image, format, dst, src);
    else
        doDrawImage(image, format, dst, src);
    // Taken before the swap starts, because its completion gives one reference back.
    ReferRetain(this);
    g_graphics_3d_interface->SwapBuffers(m_graphics,
                                         PP_MakeCompletionCallback(FlushCompletionCallback, record));
}

void PluginDrawer::FlushCompletionCallback(void* user, int32_t) {
    auto* record = static_cast<FlushRecord*>(user);
    PluginDrawer* drawer = record->drawer;
    const Image* image = record->image;
    // Freed before the completion runs, which may start another swap with a record of its own or
    // destroy the drawer.
    delete record;
    drawer->completeFinishDisplaying(image);
}

void PluginDrawer::completeFinishDisplaying(const Image* image) {
    if (m_delegate != nullptr) m_delegate->onCompleteFinishDisplaying(this, image);
    // The delegate was told first, while this reference still kept the image alive. A drawRect
    // made from inside the delegate still found m_drawing set, so its frame went to m_pending and
    // is picked up just below.
    ReferRelease(m_drawing);
    m_drawing = nullptr;
    if (m_pending != nullptr && m_renderPtr) {
        // The waiting frame's reference moves along with the pointer, so there is no retain or
        // release here.
        m_drawing = m_pending;
        m_pending = nullptr;
        doDrawRect(m_drawing, m_pendingRect, m_pendingFormat);
    }
    // The reference taken for the swap; the drawer may go away here.
    ReferRelease(this);
}

void PluginDrawer::notifyDelegateCompleteFinishDisplaying(const Image* image) {
    if (m_delegate != nullptr) m_delegate->onCompleteFinishDisplaying(this, image);
}

void PluginDrawer::dropTexture() {
    // The GL names are known only from the record, so they are deleted before it. The caller must
    // have made the context current.
    if (m_texture) GLESRender::DeleteTextures(m_texture.get());
    m_texture.reset();
}

void PluginDrawer::uploadTexture(const uint8_t* data, int width, int height, TextureFormat format) {
    // Direct and pre-scaled frames share this one texture record; only a change of format replaces
    // it, while a new size goes through UpdateTexture.
    if (m_texture && m_texture->format == format) {
        m_renderPtr->UpdateTexture(m_texture.get(), data, width, height);
    } else {
        dropTexture();
        m_texture = m_renderPtr->CreateTexture(format, data, width, height);
    }
}

bool DrawShrinks(const RECT& dst, const RECT& src) {
    // Widened to 64 bits because the difference of two int32 edges can overflow. A 1920 x 1080
    // source on a 960 x 1080 target shrinks in width alone and still counts.
    return int64_t{dst.right} - dst.left < int64_t{src.right} - src.left ||
           int64_t{dst.bottom} - dst.top < int64_t{src.bottom} - src.top;
}

void PluginDrawer::doDrawImage(Image* image, TextureFormat format, const RECT& dst, const RECT& src) {
    // Set before the upload, since it is the upload that makes the mipmaps.
    m_renderPtr->SetMipmaps(DrawShrinks(dst, src));
    uploadTexture(image->data(), m_imageWidth, m_imageHeight, format);
    m_renderPtr->DrawTexture(m_texture.get(), dst, src);
}

void PluginDrawer::doDrawPrescaled(Image* image, TextureFormat format, const RECT& dst, const RECT& src) {
    Image* scaled = PluginPrescale(m_gauss, image, format, src, dst);
    if (scaled == nullptr) {
        // No pre-scaler in this build: draw the frame as it is.
        doDrawImage(image, format, dst, src);
        return;
    }
    const RECT whole = {0, 0, scaled->width(), scaled->height()};
    // The scaled image has a size of its own, so it is checked again against the texture limit;
    // drawRect checked only the original frame.
    if (scaled->data() != nullptr && canDraw(*scaled, format)) {
        m_renderPtr->SetMipmaps(DrawShrinks(dst, whole));
        uploadTexture(scaled->data(), scaled->width(), scaled->height(), format);
        m_renderPtr->DrawTexture(m_texture.get(), dst, whole);
    }
    ReferRelease(scaled);
}

void PluginDrawer::formatDrawRect(const CGRect& viewRect, RECT& dst, RECT& src) {
    switch (m_stretchMode) {
        case KeepRadioFill:
            formatDrawRectForKeepRadioFill(viewRect, dst, src);
            break;
        case KeepRadioCut:
            formatDrawRectForKeepRadioCut(viewRect, dst, src);
            break;
        case KeepActual:
            formatDrawRectForKeepActual(viewRect, dst, src);
            break;
        default:
            formatDrawRectForFill(viewRect, dst, src);
            break;
    }
}

void PluginDrawer::formatDrawRectForFill(const CGRect& viewRect, RECT& dst, RECT& src) {
    dst = {0, 0, truncToInt(viewRect.size.width), truncToInt(viewRect.size.height)};
    src = {0, 0, m_imageWidth, m_imageHeight};
}

bool PluginDrawer::keepsRatio(const CGRect& viewRect, double& imageRatio, double& viewRatio) const {
    // A zero height divides to infinity or NaN in floating point instead of trapping, and the
    // finite test below catches it.
    imageRatio = static_cast<double>(m_imageWidth) / m_imageHeight;
    viewRatio = viewRect.size.width / viewRect.size.height;
    // Equal ratios, and an empty view or image (no ratio that could become
    // an integer), take the fill rectangles.
    return std::isfinite(imageRatio) && std::isfinite(viewRatio) && std::fabs(imageRatio - viewRatio) > 1e-6;
}

void PluginDrawer::formatDrawRectForKeepRadioFill(const CGRect& viewRect, RECT& dst, RECT& src) {
    double imageRatio, viewRatio;
    if (!keepsRatio(viewRect, imageRatio, viewRatio)) {
        formatDrawRectForFill(viewRect, dst, src);
        return;
    }
    const double w = viewRect.size.width, h = viewRect.size.height;
    if (viewRatio > imageRatio) {
        // The view is wider than the image, so the height is filled and bars stand left and right:
        // a 400 x 200 image in an 800 x 200 view gives d = 400, l = 200 and dst {200, 0, 600,
        // 200}.
        const int32_t d = truncToInt(imageRatio * h);
        const int32_t l = truncToInt((w - d) * 0.5);
        dst = {l, 0, clampToInt(int64_t{l} + d), truncToInt(h)};
    } else {
        // The width is filled and bars stand above and below: 400 x 200 in 800 x 600 gives d =
        // 400, t = 100 and dst {0, 100, 800, 500}.
        const int32_t d = truncToInt(w / imageRatio);
        const int32_t t = truncToInt((h - d) * 0.5);
        dst = {0, t, truncToInt(w), clampToInt(int64_t{t} + d)};
    }
    src = {0, 0, m_imageWidth, m_imageHeight};
}

void PluginDrawer::formatDrawRectForKeepRadioCut(const CGRect& viewRect, RECT& dst, RECT& src) {
    double imageRatio, viewRatio;
    if (!keepsRatio(viewRect, imageRatio, viewRatio)) {
        formatDrawRectForFill(viewRect, dst, src);
        return;
    }
    const double W = m_imageWidth, H = m_imageHeight;
    const double w = viewRect.size.width, h = viewRect.size.height;
    dst = {0, 0, truncToInt(w), truncToInt(h)};
    if (viewRatio > imageRatio) {
        // The image is cut at top and bottom: 400 x 200 for an 800 x 200 view keeps c = 100 rows
        // from t = 50, so src is {0, 50, 400, 150}.
        const int32_t c = truncToInt(W / viewRatio);
        const int32_t t = clampToInt((int64_t{m_imageHeight} - c) / 2);
        src = {0, t, m_imageWidth, clampToInt(int64_t{t} + c)};
    } else {
        // The image is cut at the sides: 400 x 200 for a 300 x 300 view keeps c = 200 columns from
        // l = 100, so src is {100, 0, 300, 200}.
        const int32_t c = truncToInt(viewRatio * H);
        const int32_t l = clampToInt((int64_t{m_imageWidth} - c) / 2);
        src = {l, 0, clampToInt(int64_t{l} + c), m_imageHeight};
    }
}

void PluginDrawer::formatDrawRectForKeepActual(const CGRect& viewRect, RECT& dst, RECT& src) {
    const int32_t W = m_imageWidth, H = m_imageHeight;
    const double w = viewRect.size.width, h = viewRect.size.height;
    // Centres a view-sized window on the image at one image pixel per view pixel; the steps below
    // then trim what lies outside the image from src and dst alike. A 100 x 100 image in a 300 x
    // 200 view starts as src {-100, -50, 200, 150} and ends as src {0, 0, 100, 100}, dst {100, 50,
    // 200, 150}.
    src.left = truncToInt(W / 2 - w * 0.5);
    src.top = truncToInt(H / 2 - h * 0.5);
    src.right = truncToInt(src.left + w);
    src.bottom = truncToInt(src.top + h);
    dst = {0, 0, truncToInt(w), truncToInt(h)};
    if (src.left < 0) {
        dst.left = clampToInt(-int64_t{src.left});
        src.left = 0;
    }
    if (src.top < 0) {
        dst.top = clampToInt(-int64_t{src.top});
        src.top = 0;
    }
    if (src.right > W) {
        dst.right = clampToInt(int64_t{dst.right} + W - src.right);
        src.right = W;
    }
    if (src.bottom > H) {
        dst.bottom = clampToInt(int64_t{dst.bottom} + H - src.bottom);
        src.bottom = H;
    }
}

#pragma once

// Puts a view's current Image on the screen through its Graphics3D context:
// one frame in flight and only the newest one waiting, fitted into the view
// by the StretchMode. Reports each frame that reached the screen to its
// delegate. Main thread only.

#include <memory>

#include "pepper/ppapi.h"
#include "plugins/framework/GLESRender.h"
#include "plugins/framework/IPluginDrawerDelegate.h"
#include "plugins/framework/Image.h"
#include "plugins/framework/ReferCount.h"
#include "plugins/framework/StretchMode.h"
#include "quartz/CoreGraphics.h"

class GaussScale;
// Frees a pre-scaler (defined beside it, where its type is complete).
struct GaussScaleDeleter {
    void operator()(GaussScale* gauss) const;
};

class PluginDrawer : public ReferCount {
public:
    PluginDrawer();
    ~PluginDrawer() override;

    void setOffsetOption(int option) { m_offsetOption = option; }
    void setStretchMode(StretchMode mode) { m_stretchMode = mode; }
    void setStretchAlgorithm(bool on) { m_stretchAlgorithm = on; }
    void setDelegate(IPluginDrawerDelegate* delegate) { m_delegate = delegate; }

    // Once: the context and a renderer for a view of width x height.
    void setGraphics(PP_Resource graphics, int width, int height);
    void setViewSize(int width, int height);
    // Draws nothing (and keeps what the screen shows) for an image that does
    // not hold the bytes its size and format need, or that does not fit a
    // texture of the context.
    void drawRect(Image* image, const CGRect& rect, TextureFormat format);
    // Lets the context go: its GL objects are deleted and a waiting frame is
    // dropped; a swap in flight still completes. The view calls it before it
    // releases the context.
    void reset();

    static void FlushCompletionCallback(void* record, int32_t result);
    void completeFinishDisplaying(const Image* image);
    void notifyDelegateCompleteFinishDisplaying(const Image* image);

    // The destination (view pixels) and source (image pixels) rectangles of
    // the current stretch mode for an image of the current image size.
    void formatDrawRect(const CGRect& viewRect, RECT& dst, RECT& src);
    void formatDrawRectForFill(const CGRect& viewRect, RECT& dst, RECT& src);
    void formatDrawRectForKeepRadioFill(const CGRect& viewRect, RECT& dst, RECT& src);
    void formatDrawRectForKeepRadioCut(const CGRect& viewRect, RECT& dst, RECT& src);
    void formatDrawRectForKeepActual(const CGRect& viewRect, RECT& dst, RECT& src);
    void setImageSize(int width, int height) {
        m_imageWidth = width;
        m_imageHeight = height;
    }

    Image* drawingImage() const { return m_drawing; }
    Image* pendingImage() const { return m_pending; }

private:
    bool canDraw(const Image& image, TextureFormat format);
    void doDrawRect(Image* image, const CGRect& rect, TextureFormat format);
    void doDrawImage(Image* image, TextureFormat format, const RECT& dst, const RECT& src);
    void doDrawPrescaled(Image* image, TextureFormat format, const RECT& dst, const RECT& src);
    void uploadTexture(const uint8_t* data, int width, int height, TextureFormat format);
    void dropTexture();
    // False when the view and image ratios tie or one of them is not finite.
    bool keepsRatio(const CGRect& viewRect, double& imageRatio, double& viewRatio) const;

    int32_t m_offsetOption = 0;
    StretchMode m_stretchMode = Fill;
    bool m_stretchAlgorithm = false;
    PP_Resource m_graphics = 0;
    IPluginDrawerDelegate* m_delegate = nullptr;
    Image* m_drawing = nullptr;
    Image* m_pending = nullptr;
    CGRect m_pendingRect = CGRectMake(0, 0, 0, 0);
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    TextureFormat m_pendingFormat = TextureFormatRGBA;
    std::unique_ptr<TextureInfo> m_texture;
    std::unique_ptr<GLESRender> m_renderPtr;
    std::unique_ptr<GaussScale, GaussScaleDeleter> m_gauss;
    int32_t m_viewWidth = 0;
    int32_t m_viewHeight = 0;
    // The viewport the context holds (-1: not set on this context yet).
    int32_t m_viewportWidth = -1;
    int32_t m_viewportHeight = -1;
    bool m_refusalLogged = false;
};

// Whether the source rectangle is drawn smaller than its size in either
// direction: only then does a texture need mipmaps.
bool DrawShrinks(const RECT& dst, const RECT& src);

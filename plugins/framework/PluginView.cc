#include "plugins/framework/PluginView.h"

#include <algorithm>
#include <cstdio>

#include "plugins/framework/PixelMath.h"
#include "plugins/framework/PluginDrawer.h"
#include "plugins/framework/PluginImageUtils.h"
#include "plugins/framework/PluginInterfaces.h"
#include "plugins/framework/PluginLogging.h"

PluginView::PluginView() : m_drawer(new PluginDrawer()) {
    m_drawer->setDelegate(this);
    PV_LOG(2, "Zoze PluginView Constructor %p", static_cast<void*>(this));
}

PluginView::~PluginView() {
    PV_LOG(2, "Zoze PluginView Destructor %p", static_cast<void*>(this));
    setImage(nullptr);
    // A drawer with a swap still in flight keeps itself alive until its
    // callback ran; it must not call back into this view, nor draw a waiting
    // frame into the context released below.
    m_drawer->setDelegate(nullptr);
    m_drawer->reset();
    ReferRelease(m_drawer);
    m_drawer = nullptr;
    if (m_graphics != 0) {
        g_core_interface->ReleaseResource(m_graphics);
        m_graphics = 0;
    }
}

void PluginView::onCreate() { onStart(); }
void PluginView::onDestroy() { onSop(); }
void PluginView::onStart() { m_running = true; }
void PluginView::onSop() { m_running = false; }
void PluginView::onWindowLoad() {}
void PluginView::setDeviceScale(float) {}
void PluginView::frameDidChange(const CGRect&) {}
void PluginView::completeFinishDisplaying(const Image*) {}
void PluginView::onCompleteFinishDisplaying(PluginDrawer*, const Image* image) {
    completeFinishDisplaying(image);
}
void PluginView::rightMouseDown(const MouseEvent&) const {}
void PluginView::rightMouseUp(const MouseEvent&) const {}
void PluginView::rightMouseDragged(const MouseEvent&) const {}
void PluginView::mouseEnter(const MouseEvent&) const {}
void PluginView::mouseExit(const MouseEvent&) const {}
void PluginView::scrollWheel(const MouseEvent&) const {}

void PluginView::setInstance(PP_Instance instance) {
    m_instance = instance;
    PV_LOG(2, "Zoze setInstance %d", instance);
}

void PluginView::setArgMap(const std::map<std::string, std::string>& argMap) {
    if (&argMap != &m_argMap) m_argMap = argMap;
}

void PluginView::setFrame(const CGRect& frame) {
    m_frame = frame;
    if (frame.size.width == 0 && frame.size.height == 0) return;
    if (m_windowLoaded) return;
    m_windowLoaded = true;
    onWindowLoad();
}

void PluginView::frameSizeDidChange(const CGSize& newSize, const CGSize&) {
    PV_LOG(2, "Zoze frameSizeDidChange[%p, %d, %d] width %f, height %f begin", static_cast<void*>(this),
           m_instance, m_graphics, newSize.width, newSize.height);
    // The size comes from the host; keep it a valid, non-negative int.
    const int32_t w = std::max(0, truncToInt(newSize.width));
    const int32_t h = std::max(0, truncToInt(newSize.height));
    if (m_graphics != 0) {
        PV_LOG(2, "resize buffers %d, %d", w, h);
        m_drawer->setViewSize(w, h);
        g_graphics_3d_interface->ResizeBuffers(m_graphics, w, h);
    } else {
        const int32_t attributes[] = {PP_GRAPHICS3DATTRIB_WIDTH,      w, PP_GRAPHICS3DATTRIB_HEIGHT, h,
                                      PP_GRAPHICS3DATTRIB_ALPHA_SIZE, 8, PP_GRAPHICS3DATTRIB_NONE};
        m_graphics = g_graphics_3d_interface->Create(m_instance, 0, attributes);
        PV_LOG(2, "PPB_Graphics3DCreate %d", m_graphics);
        if (m_graphics == 0) {
            PV_LOG(2, "create 3d graphic is failed");
            return;
        }
        if (!g_instance_interface->BindGraphics(m_instance, m_graphics)) {
            PV_LOG(2, "bind graphic[%d] to instance", m_graphics);
            g_core_interface->ReleaseResource(m_graphics);
            m_graphics = 0;
            return;
        }
        m_drawer->setGraphics(m_graphics, w, h);
        glSetCurrentContextPPAPI(m_graphics);
    }
    PV_LOG(2, "redrawer view");
    displayRect(CGRectMake(0, 0, newSize.width, newSize.height));
    PV_LOG(2, "Zoze frameSizeDidChange[%p] width %f, height %f end", static_cast<void*>(this), newSize.width,
           newSize.height);
}

void PluginView::setImage(Image* image) {
    Image* previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = m_image;
        m_image = image;
    }
    // Deleting a frame of 8 MiB need not hold the lock.
    ReferRelease(previous);
}

void PluginView::setNeedsDisplay() { displayRect(bounds()); }
void PluginView::setNeedsDisplay(const CGRect& rect) { displayRect(rect); }

void PluginView::displayRect(const CGRect& rect) {
    Image* image;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        image = m_image;
        if (image == nullptr) return;
        ReferRetain(image);
    }
    preProcess();
    m_drawer->drawRect(
        image, rect, static_cast<TextureFormat>(ConvertFrameFormat(static_cast<FrameFormat>(image->type()))));
    ReferRelease(image);
}

void PluginView::preProcess() {
    m_drawer->setOffsetOption(m_offsetOption);
    m_drawer->setStretchMode(m_stretchMode);
    m_drawer->setStretchAlgorithm(m_stretchAlgorithm);
}

void PluginView::drawRect(Image* image, const CGRect& rect) {
    if (image == nullptr) return;
    m_drawer->drawRect(
        image, rect, static_cast<TextureFormat>(ConvertFrameFormat(static_cast<FrameFormat>(image->type()))));
}

bool PluginView::runOnMainThread(void (*fn)(void* view, int32_t result)) {
    if (!m_running) return false;
    g_core_interface->CallOnMainThread(0, PP_MakeCompletionCallback(fn, this), 0);
    return true;
}

void PluginView::performMouseDragged(const MouseEvent&) const { PPAPIPerformMouseDragged(); }
void PluginView::performMouseUp(const MouseEvent&) const { PPAPIPerformMouseUp(); }

void PPAPISetNeedsDisplay(PP_Instance, PP_Resource, const CGRect&) {}

namespace {
struct MainThreadWork {
    void (*fn)(void*);
    void* data;
};
void runMainThreadWork(void* user, int32_t) {
    auto* work = static_cast<MainThreadWork*>(user);
    work->fn(work->data);
    delete work;
}
}  // namespace

int32_t PPAPIPerformFunctionOnMainThread(PP_Instance, void (*fn)(void*), void* data, int64_t delay) {
    PP_Resource loop = g_message_loop_interface->GetForMainThread();
    auto* work = new MainThreadWork{fn, data};
    int32_t result =
        g_message_loop_interface->PostWork(loop, PP_MakeCompletionCallback(runMainThreadWork, work), delay);
    // A refused post never runs its callback.
    if (result != PP_OK) delete work;
    return result;
}

void PPAPIPerformMouseDragged() { std::printf("PPAPIPerformMouseDragged!\n"); }
void PPAPIPerformMouseUp() { std::printf("PPAPIPerformMouseUp!\n"); }

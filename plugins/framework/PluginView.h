#pragma once

// The base of every plug-in view: the element's attributes and frame, the
// Graphics3D context and the frame drawer, and the current Image that another
// thread may replace at any time. Everything but setImage and runOnMainThread
// runs on the host's main thread.

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "pepper/ppapi.h"
#include "plugins/framework/IPluginDrawerDelegate.h"
#include "plugins/framework/Image.h"
#include "plugins/framework/MouseEvent.h"
#include "plugins/framework/ReferCount.h"
#include "plugins/framework/StretchMode.h"
#include "quartz/CoreGraphics.h"

class PluginDrawer;

class PluginView : public ReferCount, public IPluginDrawerDelegate {
public:
    PluginView();
    ~PluginView() override;

    virtual void onCreate();
    virtual void onDestroy();
    virtual void onStart();
    virtual void onSop();
    virtual void onWindowLoad();
    virtual void setFrame(const CGRect& frame);
    virtual void setDeviceScale(float scale);
    virtual void frameSizeDidChange(const CGSize& newSize, const CGSize& oldSize);
    virtual void frameDidChange(const CGRect& frame);
    virtual void completeFinishDisplaying(const Image* image);
    void onCompleteFinishDisplaying(PluginDrawer* drawer, const Image* image) override;
    virtual void mouseDown(const MouseEvent& event) const = 0;
    virtual void mouseUp(const MouseEvent& event) const = 0;
    virtual void mouseMove(const MouseEvent& event) const = 0;
    virtual void mouseDragged(const MouseEvent& event) const = 0;
    virtual void rightMouseDown(const MouseEvent& event) const;
    virtual void rightMouseUp(const MouseEvent& event) const;
    virtual void rightMouseDragged(const MouseEvent& event) const;
    virtual void mouseEnter(const MouseEvent& event) const;
    virtual void mouseExit(const MouseEvent& event) const;
    virtual void scrollWheel(const MouseEvent& event) const;

    bool isRunning() const { return m_running; }
    void setFrameFormat(FrameFormat format) { m_frameFormat = format; }
    void setStretchMode(StretchMode mode) { m_stretchMode = mode; }
    void setStretchAlgorithm(bool on) { m_stretchAlgorithm = on; }
    void setOffsetOption(int option) { m_offsetOption = option; }

    CGRect frame() const { return m_frame; }
    CGRect bounds() const { return CGRectMake(0, 0, m_frame.size.width, m_frame.size.height); }
    PP_Instance instance() const { return m_instance; }
    void setInstance(PP_Instance instance);
    const std::map<std::string, std::string>& getArgMap() const { return m_argMap; }
    void setArgMap(const std::map<std::string, std::string>& argMap);

    // Takes over the caller's reference; a null image clears the current one.
    // Any thread.
    void setImage(Image* image);

    void setNeedsDisplay();
    void setNeedsDisplay(const CGRect& rect);
    void displayRect(const CGRect& rect);
    void preProcess();
    void drawRect(Image* image, const CGRect& rect);

    // Posts fn(view, 0) to the main thread while the view is running; any
    // thread. The caller keeps the view alive until fn has run. False when
    // nothing was posted: the caller then drops what it took for the post.
    bool runOnMainThread(void (*fn)(void* view, int32_t result));

    void performMouseDragged(const MouseEvent& event) const;
    void performMouseUp(const MouseEvent& event) const;

protected:
    PluginDrawer* drawer() const { return m_drawer; }
    PP_Resource graphics() const { return m_graphics; }

private:
    bool m_windowLoaded = false;
    std::atomic<bool> m_running{true};  // read by the channel thread
    FrameFormat m_frameFormat = FrameFormatRGBA;
    StretchMode m_stretchMode = Fill;
    bool m_stretchAlgorithm = false;
    int32_t m_offsetOption = 0;
    CGRect m_frame = CGRectMake(0, 0, 0, 0);
    Image* m_image = nullptr;
    std::mutex m_mutex;  // guards m_image
    PluginDrawer* m_drawer;
    PP_Instance m_instance = 0;
    PP_Resource m_graphics = 0;
    std::map<std::string, std::string> m_argMap;
};

// Free functions of the view unit.
void PPAPISetNeedsDisplay(PP_Instance instance, PP_Resource graphics, const CGRect& rect);
int32_t PPAPIPerformFunctionOnMainThread(PP_Instance instance, void (*fn)(void*), void* data, int64_t delay);
void PPAPIPerformMouseDragged();
void PPAPIPerformMouseUp();

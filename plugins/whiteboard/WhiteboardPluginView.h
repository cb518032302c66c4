#pragma once

// The view of the whiteboard bundle: turns the peer's channel commands into
// calls on its controller and the controller's callbacks into outgoing
// commands, and shows the rendered page. Mouse input stays local: no 'mous'
// is sent and no 'fram' accepted.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "plugins/framework/VornPluginView.h"
#include "plugins/whiteboard/CommandLane.h"
#include "plugins/whiteboard/IWhiteboardViewProxyReversedDelegate.h"

class WhiteboardViewProxy;

class WhiteboardPluginView : public VornPluginView, public IWhiteboardViewProxyReversedDelegate {
public:
    WhiteboardPluginView();
    ~WhiteboardPluginView() override;

    void onCreate() override;
    void onDestroy() override;
    void onWindowLoad() override;
    void frameSizeDidChange(const CGSize& newSize, const CGSize& oldSize) override;
    void mouseDown(const MouseEvent& event) const override;
    void mouseUp(const MouseEvent& event) const override;
    void mouseMove(const MouseEvent& event) const override;
    void mouseDragged(const MouseEvent& event) const override;
    void rightMouseDown(const MouseEvent&) const override {}
    void rightMouseUp(const MouseEvent&) const override {}
    void rightMouseDragged(const MouseEvent&) const override {}
    void mouseEnter(const MouseEvent& event) const override;
    void mouseExit(const MouseEvent& event) const override;
    void scrollWheel(const MouseEvent&) const override {}
    // Every channel message, on the channel thread: its command runs there,
    // or behind a picture being decoded, in the order the peer sent them.
    void handleData(const void* data, int length, unsigned type) override;

    void onUpdateFrameBuffer(const unsigned char* data, int length, int width, int height) override;
    int onResolveGraphicPendingId(const int& pendingId) const override;
    void onAddGraphic(const unsigned& graphicId, const unsigned& ownerId, const int& deny,
                      const unsigned& rgba, const unsigned char& brush,
                      const std::vector<const whiteboard::models::Point*>& points) const override;
    void onRemoveGraphic(const unsigned& graphicId, const unsigned& ownerId) const override;
    bool onCanRemoveGraphic(const unsigned& graphicId, const unsigned& ownerId) const override;
    void onUpdateLaserPointer(double x, double y) const override;

    // Null once onDestroy ran.
    WhiteboardViewProxy* controller() const { return m_controller; }

    // Main-thread callbacks posted with runOnMainThread; each drops the
    // reference taken for its post.
    static void VornPluginDisplayBatch(void* view, int32_t result);
    static void ApplyCursorImage(void* view, int32_t result);
    static void RefreshCursor(void* view, int32_t result);

private:
    void applyCustomCursor() const;
    void setPointerCursor() const;
    // The command dispatcher, on the channel thread or the command lane's.
    void runCommand(uint32_t type, const uint8_t* data, size_t size);
    void batchLoad(const uint8_t* data, size_t length);
    void setCursorImage(const std::string& path);
    // The view's size as the controller has it (safe off the main thread).
    CGSize viewSize() const;
    // Retains the view and posts fn; false (reference dropped) when refused.
    bool post(void (*fn)(void*, int32_t));

    std::atomic<WhiteboardViewProxy*> m_controller;
    std::atomic<PP_Resource> m_cursorImage{0};
    std::atomic<int64_t> m_hotSpot{0};  // x in the low 32 bits, y in the high
    mutable std::atomic<bool> m_cursorActive{false};
    // A decoded cursor picture on its way to the main thread.
    std::mutex m_pendingMutex;
    bool m_hasPendingCursor = false;
    CGImage* m_pendingCursor = nullptr;
    // Pictures are decoded off the channel thread; the commands behind one wait for it.
    CommandLane m_lane;
};

PluginView* createWhiteboardPluginView();
void VornPluginDisplay(void* view, int32_t result);

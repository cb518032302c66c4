#pragma once

// The view that talks to the element's peer over one channel: opened when the
// element first gets a size (its "id" attribute names the peer), it sends
// 'frsi' and 'mous', receives 'fram' frames and has them drawn on the main
// thread. Subclasses set their channel name in their constructor.

#include <string>

#include "plugins/framework/FrameMessages.h"
#include "plugins/framework/PluginView.h"
#include "tessel/Tessel.h"

class VornPluginView : public PluginView, public Callback {
public:
    VornPluginView();
    ~VornPluginView() override;

    void onCreate() override;
    void onDestroy() override;
    void onWindowLoad() override;
    void frameSizeDidChange(const CGSize& newSize, const CGSize& oldSize) override;
    void mouseDown(const MouseEvent& event) const override;
    void mouseUp(const MouseEvent& event) const override;
    void mouseMove(const MouseEvent& event) const override;
    void mouseDragged(const MouseEvent& event) const override;
    void mouseEnter(const MouseEvent& event) const override;
    void mouseExit(const MouseEvent& event) const override;
    void scrollWheel(const MouseEvent& event) const override;

    // On the channel thread: every message of the channel.
    virtual void handleData(const void* data, int length, unsigned type);

    bool OnMessageReceived(const Tessel* channel, const void* data, int length, unsigned type) override;
    void OnChannelConnected(const Tessel* channel, int peerPid) override;
    void OnChannelDisconnected(const Tessel* channel) override;

    void setChannelName(const std::string& name) { m_channelName = name; }
    const std::string& channelName() const { return m_channelName; }
    void setupIpc(const char* peerId);
    void tearDownIpc();
    // Sent only while the peer is connected; dropped otherwise.
    void sendData(const void* data, int length, unsigned type) const;

private:
    Tessel* m_channel = nullptr;
    std::string m_channelName;
};

// Main thread, posted after a frame: draws the current image, then drops the
// reference taken for the post.
void FrameDisplayCallback(void* view, int32_t result);

#pragma once

// The phone screen: frames from the peer on the "IPhone" channel. Besides the
// channel view's messages it tells the peer where the element is ('ipfm', in
// page units, at each size change) and, once a frame reached the screen after
// one or more size changes, that the view shows it ('vwst' 1).

#include <cstdint>

#include "plugins/framework/FrameMessages.h"
#include "plugins/framework/VornPluginView.h"

// view -> peer: int32 x, y, width, height of the element in page units.
constexpr uint32_t kMessagePhoneFrame = MessageType('i', 'p', 'f', 'm');
// view -> peer: int32 status, 1 when a frame was drawn after a frame change.
constexpr uint32_t kMessageViewStatus = MessageType('v', 'w', 's', 't');

class IPhonePluginView : public VornPluginView {
public:
    IPhonePluginView();
    ~IPhonePluginView() override;

    void setDeviceScale(float scale) override;
    void frameDidChange(const CGRect& frame) override;
    void completeFinishDisplaying(const Image* image) override;

    void sendViewStatus(int status);

private:
    int32_t m_nCount;  // frame changes not yet followed by a drawn frame
    float m_fScale;    // the device scale last received
};

PluginView* createIPhonePluginView();

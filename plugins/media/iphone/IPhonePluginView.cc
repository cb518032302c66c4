#include "plugins/media/iphone/IPhonePluginView.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "plugins/framework/PixelMath.h"
#include "plugins/framework/PluginLogging.h"
#include "plugins/framework/PluginViewRegistration.h"

namespace {

const std::string g_mimeType = "application/x-ppapi-kvexvorniPhone";
const std::string g_channelName = "IPhone";

// The record made while the bundle loads, just before the registration: the
// log is not open yet, so it goes nowhere.
struct LoadRecord {
    LoadRecord() { PV_LOG(2, "IPhonePluginView %s", g_channelName.c_str()); }
} g_loadRecord;
const PluginViewRegistration g_registration(g_mimeType, createIPhonePluginView);

}  // namespace

PluginView* createIPhonePluginView() { return new (std::nothrow) IPhonePluginView(); }

IPhonePluginView::IPhonePluginView() {
    PV_LOG(2, "IPhonePluginView::IPhonePluginView() setChannelName  testnotification");
    setChannelName(g_channelName);
    setFrameFormat(FrameFormatI420);
    m_nCount = 0;
    m_fScale = 1.0f;
}

IPhonePluginView::~IPhonePluginView() { m_nCount = 0; }

void IPhonePluginView::setDeviceScale(float scale) { m_fScale = scale; }

void IPhonePluginView::frameDidChange(const CGRect& frame) {
    // The size is in device pixels, the position in page units. A scale that
    // is zero, negative or not a number divides nothing: its quotient would
    // be no page size, and an infinity is no integer.
    const double scale = std::isfinite(m_fScale) && m_fScale > 0.0f ? m_fScale : 1.0;
    const int32_t payload[4] = {truncToInt(frame.origin.x), truncToInt(frame.origin.y),
                                truncToInt(frame.size.width / scale), truncToInt(frame.size.height / scale)};
    sendData(payload, sizeof payload, kMessagePhoneFrame);
    // Counted whether or not the peer got it: the next drawn frame reports.
    if (m_nCount < std::numeric_limits<int32_t>::max()) ++m_nCount;
}

void IPhonePluginView::completeFinishDisplaying(const Image* image) {
    PV_LOG(1, "IPhonePluginView::completeFinishDisplaying() m_nCount  =%d", m_nCount);
    VornPluginView::completeFinishDisplaying(image);
    if (m_nCount >= 1) {
        sendViewStatus(1);
        m_nCount = 0;
    } else {
        PV_LOG(2, "IPhonePluginView::completeFinishDisplaying() m_nCount  =%d", m_nCount);
    }
}

void IPhonePluginView::sendViewStatus(int status) {
    PV_LOG(2, "IPhonePluginView::sendViewStatus nStatus  =%d", status);
    const int32_t payload = status;
    sendData(&payload, sizeof payload, kMessageViewStatus);
}

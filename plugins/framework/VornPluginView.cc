#include "plugins/framework/VornPluginView.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kHeaderSize = sizeof(FrameHeader);
}

bool FrameMessageIsValid(const FrameHeader& header, int64_t length) {
    if (static_cast<int64_t>(header.size) + static_cast<int64_t>(kHeaderSize) != length) return false;
    if (header.width < 1 || header.height < 1) return false;
    return FrameBytes(header.format, header.width, header.height).isAtMost(header.size);
}

VornPluginView::VornPluginView() = default;
VornPluginView::~VornPluginView() = default;

void VornPluginView::onCreate() {}

void VornPluginView::onDestroy() { tearDownIpc(); }

void VornPluginView::onWindowLoad() {
    const auto& args = getArgMap();
    auto it = args.find("id");
    if (it == args.end()) return;
    setupIpc(it->second.c_str());
}

void VornPluginView::setupIpc(const char* peerId) {
    // The id comes from the page: it is only a name for the peer.
    std::printf("Plugin is preparing async ipc for channel: %s, id: %s\n", m_channelName.c_str(), peerId);
    std::fflush(stdout);
    m_channel = new Tessel(m_channelName.c_str(), peerId, this);
}

void VornPluginView::tearDownIpc() {
    if (m_channel == nullptr) return;
    // Returns once no callback runs or will run.
    delete m_channel;
    m_channel = nullptr;
}

void VornPluginView::sendData(const void* data, int length, unsigned type) const {
    if (m_channel != nullptr && m_channel->isRemoteConnected()) m_channel->Send(data, length, type);
}

void VornPluginView::frameSizeDidChange(const CGSize& newSize, const CGSize& oldSize) {
    PluginView::frameSizeDidChange(newSize, oldSize);
    const double size[2] = {newSize.width, newSize.height};
    sendData(size, sizeof size, kMessageFrameSize);
}

void VornPluginView::mouseDown(const MouseEvent& event) const {
    sendData(&event, sizeof event, kMessageMouse);
}
void VornPluginView::mouseUp(const MouseEvent& event) const { sendData(&event, sizeof event, kMessageMouse); }
void VornPluginView::mouseMove(const MouseEvent& event) const {
    sendData(&event, sizeof event, kMessageMouse);
}
void VornPluginView::mouseDragged(const MouseEvent& event) const {
    sendData(&event, sizeof event, kMessageMouse);
}
void VornPluginView::mouseEnter(const MouseEvent& event) const {
    sendData(&event, sizeof event, kMessageMouse);
}
void VornPluginView::mouseExit(const MouseEvent& event) const {
    sendData(&event, sizeof event, kMessageMouse);
}
void VornPluginView::scrollWheel(const MouseEvent&) const {}

void VornPluginView::handleData(const void* data, int length, unsigned type) {
    if (type != kMessageFrame || data == nullptr || length < static_cast<int>(kHeaderSize)) return;
    FrameHeader header;
    std::memcpy(&header, data, kHeaderSize);
    if (!FrameMessageIsValid(header, length)) return;
    Image* image = new Image(static_cast<const uint8_t*>(data) + kHeaderSize, static_cast<int>(header.size),
                             header.width, header.height, header.format);
    setImage(image);
    ReferRetain(this);
    // A view that is no longer running posts nothing: drop the reference
    // taken for the post.
    if (!runOnMainThread(FrameDisplayCallback)) ReferRelease(this);
}

bool VornPluginView::OnMessageReceived(const Tessel*, const void* data, int length, unsigned type) {
    handleData(data, length, type);
    return true;
}

void VornPluginView::OnChannelConnected(const Tessel*, int peerPid) {
    std::printf("Plugin is preparing async ipc for channel OnChannelConnected: %s, peer_pid: %d\n",
                m_channelName.c_str(), peerPid);
    std::fflush(stdout);
}

void VornPluginView::OnChannelDisconnected(const Tessel*) {
    std::printf("Plugin is preparing async ipc for channel OnChannelDisconnected: %s\n",
                m_channelName.c_str());
    std::fflush(stdout);
}

void FrameDisplayCallback(void* view, int32_t) {
    // `view` is the PluginView that runOnMainThread posted.
    auto* pluginView = static_cast<PluginView*>(view);
    pluginView->setNeedsDisplay();
    ReferRelease(pluginView);
}

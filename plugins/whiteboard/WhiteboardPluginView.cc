#include "plugins/whiteboard/WhiteboardPluginView.h"

#include <new>
#include <string>

#include "plugins/framework/PluginImageUtils.h"
#include "plugins/framework/PluginInterfaces.h"
#include "plugins/framework/PluginViewRegistration.h"
#include "plugins/whiteboard/PointCodec.h"
#include "plugins/whiteboard/WhiteboardCommands.h"
#include "plugins/whiteboard/WhiteboardLog.h"
#include "plugins/whiteboard/WhiteboardPictures.h"
#include "plugins/whiteboard/WhiteboardViewProxy.h"

using namespace whiteboard;

namespace {

// Provisional ids of local strokes, shared by every whiteboard of the process.
std::atomic<int> g_provisionalId{0};

// Commands waiting behind a picture hold at most this much; then the channel waits.
constexpr size_t kMaxWaitingBytes = 64u << 20;

std::vector<CGPoint> decodePoints(const GraphicRecord& record) { return StringToCGPoints(record.points); }

int64_t packPoint(int32_t x, int32_t y) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32 |
                                static_cast<uint32_t>(x));
}
PP_Point unpackPoint(int64_t packed) {
    return PP_Point{static_cast<int32_t>(static_cast<uint32_t>(packed)),
                    static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(packed) >> 32))};
}

}  // namespace

WhiteboardPluginView::WhiteboardPluginView()
    : m_controller(new WhiteboardViewProxy()),
      m_lane([this](uint32_t type, const uint8_t* data, size_t size) { runCommand(type, data, size); },
             kMaxWaitingBytes) {
    setChannelName("Whiteboard");
}

WhiteboardPluginView::~WhiteboardPluginView() {
    m_lane.stop();
    // onDestroy deleted the controller; a view that never got there still owns it.
    delete m_controller.exchange(nullptr);
    if (m_pendingCursor != nullptr) CGImageRelease(m_pendingCursor);
    if (const PP_Resource cursor = m_cursorImage.exchange(0); cursor != 0 && g_core_interface != nullptr)
        g_core_interface->ReleaseResource(cursor);
}

PluginView* createWhiteboardPluginView() { return new (std::nothrow) WhiteboardPluginView(); }

// --- Life cycle -------------------------------------------------------------------

void WhiteboardPluginView::onCreate() {
    VornPluginView::onCreate();
    WhiteboardViewProxy* controller = m_controller;
    controller->setFrameSize(bounds().size);
    controller->setReferSize(1000, 1000);
    controller->setColor(0xff00ffff);
    controller->setDelegate(this);
}

void WhiteboardPluginView::onDestroy() {
    // First the lane: what waits behind a picture goes with the board, and
    // the channel's thread, were it waiting for room in the lane, is let go,
    // so that closing the channel does not wait for a backlog to be drawn.
    m_lane.stop();
    VornPluginView::onDestroy();  // closes the channel: no command follows
    WhiteboardViewProxy* controller = m_controller.exchange(nullptr);
    if (controller != nullptr) {
        controller->setDelegate(nullptr);
        delete controller;
    }
}

void WhiteboardPluginView::onWindowLoad() {
    VornPluginView::onWindowLoad();
    if (WhiteboardViewProxy* controller = m_controller) controller->setFrameSize(bounds().size);
}

void WhiteboardPluginView::frameSizeDidChange(const CGSize& newSize, const CGSize& oldSize) {
    if (WhiteboardViewProxy* controller = m_controller) controller->setFrameSize(newSize);
    VornPluginView::frameSizeDidChange(newSize, oldSize);
}

// --- Mouse and cursor -----------------------------------------------------------------

void WhiteboardPluginView::applyCustomCursor() const {
    const PP_Resource cursor = m_cursorImage;
    if (cursor == 0 || g_mouse_cursor_interface == nullptr) return;
    const PP_Point hotSpot = unpackPoint(m_hotSpot);
    g_mouse_cursor_interface->SetCursor(instance(), PP_MOUSECURSOR_TYPE_CUSTOM, cursor, &hotSpot);
}

void WhiteboardPluginView::setPointerCursor() const {
    if (g_mouse_cursor_interface != nullptr)
        g_mouse_cursor_interface->SetCursor(instance(), PP_MOUSECURSOR_TYPE_POINTER, 0, nullptr);
}

void WhiteboardPluginView::mouseDown(const MouseEvent& event) const {
    m_cursorActive = true;
    if (WhiteboardViewProxy* controller = m_controller) controller->handleMouseEvent(event);
    applyCustomCursor();
}
void WhiteboardPluginView::mouseUp(const MouseEvent& event) const {
    if (WhiteboardViewProxy* controller = m_controller) controller->handleMouseEvent(event);
}
void WhiteboardPluginView::mouseMove(const MouseEvent& event) const { mouseDown(event); }
void WhiteboardPluginView::mouseDragged(const MouseEvent& event) const { mouseDown(event); }
void WhiteboardPluginView::mouseEnter(const MouseEvent&) const {
    m_cursorActive = true;
    applyCustomCursor();
}
void WhiteboardPluginView::mouseExit(const MouseEvent& event) const {
    m_cursorActive = false;
    mouseUp(event);  // the controller takes the exit as a release
    setPointerCursor();
}

bool WhiteboardPluginView::post(void (*fn)(void*, int32_t)) {
    ReferRetain(this);
    if (runOnMainThread(fn)) return true;
    ReferRelease(this);
    return false;
}

CGSize WhiteboardPluginView::viewSize() const {
    WhiteboardViewProxy* controller = m_controller;
    return controller != nullptr ? controller->frameSize() : CGSizeMake(0, 0);
}

void WhiteboardPluginView::setCursorImage(const std::string& path) {
    // Decoded here; the Pepper resource is made, swapped and released on the
    // main thread, where the old cursor may be in use.
    CGImageRef image = CreatePictureForView(path, PictureUse::Cursor, viewSize());
    CGImageRef bgra = CGImageBGRACreate(image);
    if (image != nullptr) CGImageRelease(image);
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (m_pendingCursor != nullptr) CGImageRelease(m_pendingCursor);
        m_pendingCursor = bgra;
        m_hasPendingCursor = true;
    }
    post(ApplyCursorImage);
}

void WhiteboardPluginView::ApplyCursorImage(void* view, int32_t) {
    auto* self = static_cast<WhiteboardPluginView*>(static_cast<PluginView*>(view));
    CGImage* bgra = nullptr;
    bool pending;
    {
        std::lock_guard<std::mutex> lock(self->m_pendingMutex);
        pending = self->m_hasPendingCursor;
        bgra = self->m_pendingCursor;
        self->m_pendingCursor = nullptr;
        self->m_hasPendingCursor = false;
    }
    if (pending && self->m_controller.load() != nullptr) {
        const PP_Resource resource = bgra != nullptr ? PP_ImageDataFromCGImage(self->instance(), bgra) : 0;
        const PP_Resource old = self->m_cursorImage.exchange(resource);
        if (old != 0) g_core_interface->ReleaseResource(old);
    }
    if (bgra != nullptr) CGImageRelease(bgra);
    ReferRelease(self);
}

void WhiteboardPluginView::RefreshCursor(void* view, int32_t) {
    auto* self = static_cast<WhiteboardPluginView*>(static_cast<PluginView*>(view));
    if (self->m_controller.load() != nullptr && self->m_cursorImage != 0 &&
        g_mouse_cursor_interface != nullptr) {
        g_mouse_cursor_interface->SetCursor(self->instance(), PP_MOUSECURSOR_TYPE_NONE, 0, nullptr);
        self->applyCustomCursor();
    }
    ReferRelease(self);
}

// --- Commands -----------------------------------------------------------------------------

void WhiteboardPluginView::batchLoad(const uint8_t* data, size_t length) {
    WhiteboardViewProxy* controller = m_controller;
    controller->beginBatch();
    size_t offset = 0;
    GraphicRecord record;
    size_t used = 0;
    while (data != nullptr && ReadGraphicRecord(data + offset, length - offset, record, used)) {
        controller->addGraphicBatch(record.pageId, record.graphicId, record.ownerId, record.rgba,
                                    record.brush, decodePoints(record));
        offset += used;
    }
    // A view that no longer runs gets no end of the batch: end it here.
    if (!post(VornPluginDisplayBatch)) controller->abandonBatch();
    controller->updateBackgroundPages();
}

void WhiteboardPluginView::handleData(const void* payload, int length, unsigned type) {
    const auto* data = static_cast<const uint8_t*>(payload);
    const size_t size = length > 0 && data != nullptr ? static_cast<size_t>(length) : 0;
    const bool picture = type == kLaserImage || type == kBackgroundImage || type == kCursorImage;
    m_lane.submit(type, size > 0 ? data : nullptr, size, picture);
}

void WhiteboardPluginView::runCommand(uint32_t type, const uint8_t* data, size_t size) {
    WhiteboardViewProxy* controller = m_controller;
    if (type == kSystemCursor) {
        if (size < CommandMinimum(kSystemCursor)) return;
        const PP_Point hotSpot = unpackPoint(m_hotSpot);
        if (m_cursorActive && m_cursorImage != 0 &&
            (ReadI32(data + 8) != hotSpot.x || ReadI32(data + 12) != hotSpot.y))
            post(RefreshCursor);
        return;
    }
    WB_LOG("handleData %d", static_cast<int>(type));
    if (controller == nullptr || size < CommandMinimum(type)) return;

    switch (type) {
        case kAddGraphic: {
            GraphicRecord record;
            size_t used;
            if (!ReadGraphicRecord(data, size, record, used)) return;
            controller->addGraphic(record.pageId, record.graphicId, record.ownerId, record.rgba, record.brush,
                                   decodePoints(record));
            break;
        }
        case kBatchAddGraphic:
            batchLoad(data, size);
            break;
        case kAddPage:
            controller->addPage(ReadU32(data));
            break;
        case kDeletePage:
            controller->removePage(ReadU32(data));
            break;
        case kSwitchPage:
            controller->switchPage(ReadU32(data));
            break;
        case kDeleteGraphic:
            controller->removeGraphic(ReadU32(data), ReadU32(data + 4));
            break;
        case kClearGraphics: {
            const uint32_t page = ReadU32(data + 4), owner = ReadU32(data + 8);
            const bool redraw = data[12] != 0;
            switch (data[0]) {
                case 0:
                    controller->clearGraphics(page, redraw);
                    break;
                case 1:
                    controller->clearOwnerGraphics(page, owner, redraw);
                    break;
                case 2:
                    controller->clearNonOwnerGraphics(page, owner, redraw);
                    break;
                default:
                    break;
            }
            break;
        }
        case kColor:
            controller->setColor(ReadU32(data));
            break;
        case kWidth:
            controller->setWidth(data[0]);
            break;
        case kOperation:
            controller->setOperationMode(ReadU32(data));
            break;
        case kOwner:
            controller->setOwnerId(ReadU32(data));
            break;
        case kReferSize: {
            uint32_t w, h;
            if (LowBitsOfTruncated(ReadDouble(data), w) && LowBitsOfTruncated(ReadDouble(data + 8), h))
                controller->setReferSize(w, h);
            break;
        }
        case kResolveGraphic:
            controller->resolveGraphicPending(ReadU32(data + 4), ReadU32(data));
            break;
        case kRemoveAllowed:
            if (data[8] != 0) controller->removeGraphicOnEraserMode(ReadU32(data), ReadU32(data + 4));
            break;
        case kLaserShow:
            controller->updateLaserPointer(1, ReadDouble(data), ReadDouble(data + 8));
            break;
        case kLaserDelete:
            controller->deleteLaserPointer(1);
            break;
        case kLaserImage: {
            CGImageRef image =
                CreatePictureForView(PayloadText(data, size), PictureUse::Laser, controller->frameSize());
            controller->setLaserImage(image);
            if (image != nullptr) CGImageRelease(image);
            break;
        }
        case kBackgroundImage: {
            CGImageRef image = CreatePictureForView(PayloadText(data, size), PictureUse::Background,
                                                    controller->frameSize());
            controller->setBackgroundImage(image);
            if (image != nullptr) CGImageRelease(image);
            break;
        }
        case kCursorImage:
            setCursorImage(PayloadText(data, size));
            break;
        case kCursorHotSpot: {
            uint32_t x, y;
            if (LowBitsOfTruncated(ReadDouble(data), x) && LowBitsOfTruncated(ReadDouble(data + 8), y))
                m_hotSpot = packPoint(static_cast<int32_t>(x), static_cast<int32_t>(y));
            break;
        }
        case kSave: {
            const uint64_t pathLength = ReadU32(data + 4);
            if (8 + pathLength > size) return;
            const std::string path = PayloadText(data + 8, static_cast<size_t>(pathLength));
            controller->save(ReadU16(data), path.c_str());
            break;
        }
        default:
            break;  // 'fram', 'mous' and unknown types
    }
}

// --- The controller's callbacks ---------------------------------------------------------------

void WhiteboardPluginView::onUpdateFrameBuffer(const unsigned char* data, int length, int width, int height) {
    if (!isRunning()) return;
    setImage(new Image(data, length, width, height, FrameFormatRGBA));
    post(VornPluginDisplay);
}

int WhiteboardPluginView::onResolveGraphicPendingId(const int& pendingId) const {
    uint8_t message[8] = {};
    WriteU32(message + 4, static_cast<uint32_t>(pendingId));
    sendData(message, sizeof message, kRequestGraphic);
    return g_provisionalId.fetch_add(1);
}

void WhiteboardPluginView::onAddGraphic(const unsigned& graphicId, const unsigned& ownerId, const int& deny,
                                        const unsigned& rgba, const unsigned char& brush,
                                        const std::vector<const models::Point*>& points) const {
    GraphicRecord record;
    record.graphicId = graphicId, record.ownerId = ownerId, record.deny = deny;
    record.rgba = rgba, record.brush = brush;
    PointsToString(points, record.points);
    const std::vector<uint8_t> message = EncodeGraphicRecord(record);
    sendData(message.data(), static_cast<int>(message.size()), kAddGraphic);
}

void WhiteboardPluginView::onRemoveGraphic(const unsigned& graphicId, const unsigned& ownerId) const {
    uint8_t message[kGraphicHeaderSize] = {};
    WriteU32(message + 4, graphicId);
    WriteU32(message + 8, ownerId);
    sendData(message, sizeof message, kDeleteGraphic);
}

bool WhiteboardPluginView::onCanRemoveGraphic(const unsigned& graphicId, const unsigned& ownerId) const {
    uint8_t message[kGraphicHeaderSize] = {};
    WriteU32(message, graphicId);
    WriteU32(message + 4, ownerId);
    sendData(message, sizeof message, kRequestDelete);
    return false;
}

void WhiteboardPluginView::onUpdateLaserPointer(double x, double y) const {
    uint8_t message[16];
    WriteDouble(message, x);
    WriteDouble(message + 8, y);
    sendData(message, sizeof message, kLaserOut);
}

// --- Main-thread callbacks ------------------------------------------------------------------------

void VornPluginDisplay(void* view, int32_t) {
    auto* self = static_cast<WhiteboardPluginView*>(static_cast<PluginView*>(view));
    WB_LOG("VornPluginDisplay");
    if (self->controller() != nullptr) self->setNeedsDisplay();
    ReferRelease(self);
}

void WhiteboardPluginView::VornPluginDisplayBatch(void* view, int32_t) {
    auto* self = static_cast<WhiteboardPluginView*>(static_cast<PluginView*>(view));
    WB_LOG("VornPluginDisplayBatch");
    if (WhiteboardViewProxy* controller = self->m_controller) controller->endBatch();
    ReferRelease(self);
}

// --- Registration -----------------------------------------------------------------------------------

namespace {

const std::string g_mimeType = "application/x-ppapi-kvexvornwhiteboard";
const std::string g_channelName = "Whiteboard";

const PluginViewRegistration g_registration(g_mimeType, createWhiteboardPluginView);

}  // namespace

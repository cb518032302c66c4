#pragma once

// The whiteboard's channel commands: types, layouts and their reading.
// Multi-byte fields are little-endian; a message shorter than its layout is
// ignored as a whole. Lengths are added in 64 bits, so no field can wrap a
// check around.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/framework/FrameMessages.h"
#include "quartz/CoreGraphics.h"

namespace whiteboard {

// Peer to view.
constexpr uint32_t kAddGraphic = MessageType('a', 'd', 'd', 'g');
constexpr uint32_t kBatchAddGraphic = MessageType('b', 'a', 'd', 'g');
constexpr uint32_t kAddPage = MessageType('a', 'd', 'd', 'p');
constexpr uint32_t kDeletePage = MessageType('d', 'e', 'l', 'p');
constexpr uint32_t kSwitchPage = MessageType('s', 'w', 't', 'p');
constexpr uint32_t kDeleteGraphic = MessageType('d', 'e', 'l', 'g');  // also view to peer
constexpr uint32_t kClearGraphics = MessageType('c', 'l', 'r', 'g');
constexpr uint32_t kColor = MessageType('c', 'o', 'l', 'o');
constexpr uint32_t kWidth = MessageType('w', 'i', 'd', 't');
constexpr uint32_t kOperation = MessageType('o', 'p', 'e', 'r');
constexpr uint32_t kOwner = MessageType('o', 'w', 'e', 'r');
constexpr uint32_t kReferSize = MessageType('r', 'e', 'f', 's');
constexpr uint32_t kResolveGraphic = MessageType('r', 'e', 's', 'g');
constexpr uint32_t kRemoveAllowed = MessageType('r', 's', 'd', 'g');
constexpr uint32_t kLaserShow = MessageType('l', 'a', 's', 'i');
constexpr uint32_t kLaserDelete = MessageType('l', 'a', 's', 'd');
constexpr uint32_t kLaserImage = MessageType('l', 'a', 'i', 'm');
constexpr uint32_t kBackgroundImage = MessageType('b', 'g', 'i', 'm');
constexpr uint32_t kCursorImage = MessageType('c', 'u', 'i', 'm');
constexpr uint32_t kCursorHotSpot = MessageType('c', 'u', 'h', 's');
constexpr uint32_t kSave = MessageType('s', 'a', 'v', 'e');
constexpr uint32_t kSystemCursor = MessageType('s', 'y', 's', 'm');
// View to peer.
constexpr uint32_t kRequestGraphic = MessageType('r', 'e', 'q', 'g');
constexpr uint32_t kRequestDelete = MessageType('r', 'q', 'd', 'g');
constexpr uint32_t kLaserOut = MessageType('l', 'a', 's', 'o');

constexpr size_t kGraphicHeaderSize = 28;

// The fixed part of a command: the shortest payload acted on. 'addg',
// 'badg' and 'save' also need what their length fields announce.
size_t CommandMinimum(uint32_t type);

// One stroke: the 28-byte header of a GraphicRecord and its point text.
struct GraphicRecord {
    uint32_t pageId = 0, graphicId = 0, ownerId = 0;
    int32_t deny = 0;
    uint32_t rgba = 0;
    uint8_t brush = 0;
    std::string points;
};

uint32_t ReadU32(const uint8_t* p);
int32_t ReadI32(const uint8_t* p);
uint16_t ReadU16(const uint8_t* p);
double ReadDouble(const uint8_t* p);
void WriteU32(uint8_t* p, uint32_t v);
void WriteDouble(uint8_t* p, double v);

// Reads the record at `data` when it lies whole within `length` bytes;
// `used` is its size (28 + pointsLength).
bool ReadGraphicRecord(const uint8_t* data, size_t length, GraphicRecord& record, size_t& used);
// The outgoing 'addg' (page id 0).
std::vector<uint8_t> EncodeGraphicRecord(const GraphicRecord& record);

// A double from the peer truncated toward zero to 64 bits, low 32 bits kept;
// false for a value that is not a number or infinite.
bool LowBitsOfTruncated(double value, uint32_t& out);
// The payload as text: up to its end or an embedded zero.
std::string PayloadText(const uint8_t* data, size_t length);

}  // namespace whiteboard

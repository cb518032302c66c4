#include "plugins/whiteboard/WhiteboardCommands.h"

#include <cmath>
#include <cstring>

namespace whiteboard {

size_t CommandMinimum(uint32_t type) {
    switch (type) {
        case kAddGraphic:
            return kGraphicHeaderSize;
        case kAddPage:
        case kDeletePage:
        case kSwitchPage:
        case kColor:
        case kOperation:
        case kOwner:
            return 4;
        case kDeleteGraphic:
        case kResolveGraphic:
        case kSave:
            return 8;
        case kRemoveAllowed:
            return 9;
        case kClearGraphics:
            return 13;
        case kWidth:
            return 1;
        case kReferSize:
        case kLaserShow:
        case kCursorHotSpot:
        case kSystemCursor:
            return 16;
        default:
            return 0;
    }
}

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
double ReadDouble(const uint8_t* p) {
    const uint64_t bits = uint64_t(ReadU32(p)) | uint64_t(ReadU32(p + 4)) << 32;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void WriteDouble(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    WriteU32(p, static_cast<uint32_t>(bits));
    WriteU32(p + 4, static_cast<uint32_t>(bits >> 32));
}

bool ReadGraphicRecord(const uint8_t* data, size_t length, GraphicRecord& record, size_t& used) {
    if (data == nullptr || length < kGraphicHeaderSize) return false;
    const uint64_t pointsLength = ReadU32(data + 24);
    if (kGraphicHeaderSize + pointsLength > length) return false;
    record.pageId = ReadU32(data);
    record.graphicId = ReadU32(data + 4);
    record.ownerId = ReadU32(data + 8);
    record.deny = ReadI32(data + 12);
    record.rgba = ReadU32(data + 16);
    record.brush = data[20];
    record.points.assign(reinterpret_cast<const char*>(data + kGraphicHeaderSize), pointsLength);
    used = kGraphicHeaderSize + static_cast<size_t>(pointsLength);
    return true;
}

std::vector<uint8_t> EncodeGraphicRecord(const GraphicRecord& record) {
    uint8_t header[kGraphicHeaderSize] = {};
    WriteU32(header + 4, record.graphicId);
    WriteU32(header + 8, record.ownerId);
    WriteU32(header + 12, static_cast<uint32_t>(record.deny));
    WriteU32(header + 16, record.rgba);
    header[20] = record.brush;
    WriteU32(header + 24, static_cast<uint32_t>(record.points.size()));
    std::vector<uint8_t> out(kGraphicHeaderSize + record.points.size());
    uint8_t* p = out.data();
    std::memcpy(p, header, kGraphicHeaderSize);
    if (!record.points.empty())
        std::memcpy(p + kGraphicHeaderSize, record.points.data(), record.points.size());
    return out;
}

bool LowBitsOfTruncated(double value, uint32_t& out) {
    if (!std::isfinite(value)) return false;
    // Beyond the 64-bit range the conversion itself is undefined: clamp first.
    constexpr double kLimit = 9223372036854775807.0;  // rounds to 2^63
    int64_t whole;
    if (value >= kLimit)
        whole = INT64_MAX;
    else if (value <= -kLimit)
        whole = INT64_MIN;
    else
        whole = static_cast<int64_t>(value);
    out = static_cast<uint32_t>(static_cast<uint64_t>(whole));
    return true;
}

std::string PayloadText(const uint8_t* data, size_t length) {
    if (data == nullptr) return std::string();
    const void* zero = std::memchr(data, 0, length);
    const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : length;
    return std::string(reinterpret_cast<const char*>(data), n);
}

}  // namespace whiteboard

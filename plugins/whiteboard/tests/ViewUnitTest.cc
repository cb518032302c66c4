// The view without a host: what it does with messages on its own.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "plugins/framework/PluginImageUtils.h"
#include "plugins/whiteboard/WhiteboardCommands.h"
#include "plugins/whiteboard/WhiteboardPluginView.h"
#include "plugins/whiteboard/WhiteboardViewProxy.h"
#include "testing/test_root.h"

namespace {

using namespace whiteboard;

// Each command in a heap block of exactly its length, so that a read past
// the end is caught by the address sanitizer.
void deliver(WhiteboardPluginView* view, uint32_t type, std::vector<uint8_t> bytes) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    view->handleData(bytes.empty() ? nullptr : block.get(), static_cast<int>(bytes.size()), type);
}

TEST(WhiteboardView, BatchOnAStoppedViewEndsAndKeepsNoReference) {
    auto* view = new WhiteboardPluginView();
    view->onSop();
    std::vector<uint8_t> record(28, 0);
    deliver(view, kBatchAddGraphic, record);
    EXPECT_FALSE(view->controller()->isBatching());
    EXPECT_EQ(view->m_referCount.load(), 1);
    // A rendered page for a stopped view is dropped, without a reference either.
    std::vector<uint8_t> pixels(16, 0xff);
    view->onUpdateFrameBuffer(pixels.data(), 16, 2, 2);
    EXPECT_EQ(view->m_referCount.load(), 1);
    ReferRelease(view);
}

TEST(WhiteboardView, ShortAndOverlongCommandsReadNothingPastTheirEnd) {
    auto* view = new WhiteboardPluginView();
    view->onSop();
    const uint32_t types[] = {kAddGraphic,    kBatchAddGraphic, kAddPage,        kDeletePage,    kSwitchPage,
                              kDeleteGraphic, kClearGraphics,   kColor,          kWidth,         kOperation,
                              kOwner,         kReferSize,       kResolveGraphic, kRemoveAllowed, kLaserShow,
                              kLaserDelete,   kCursorHotSpot,   kSave,           kSystemCursor};
    for (uint32_t type : types) {
        const size_t minimum = CommandMinimum(type);
        for (size_t n = 0; n < minimum; ++n) deliver(view, type, std::vector<uint8_t>(n, 0xEE));
    }
    // Length fields that claim more than the message holds, also where a
    // 32-bit sum would wrap around.
    for (uint32_t claimed : {29u, 0xFFFFFFE4u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> record(40, 0);
        std::memcpy(&record[24], &claimed, 4);
        deliver(view, kAddGraphic, record);
        deliver(view, kBatchAddGraphic, record);
        std::vector<uint8_t> save(20, 'a');
        std::memcpy(&save[4], &claimed, 4);
        deliver(view, kSave, save);
    }
    EXPECT_EQ(view->m_referCount.load(), 1);
    EXPECT_FALSE(view->controller()->isBatching());
    ReferRelease(view);
}

// A PNG whose header claims width x height pixels (its image data is empty).
std::string claimedPng(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&](const char* type, const std::string& body) {
        const uint32_t n = static_cast<uint32_t>(body.size());
        for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>(n >> s));
        const std::string typed = std::string(type, 4) + body;
        png += typed;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>(crc >> s));
    };
    std::string ihdr;
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>(v >> s));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    chunk("IHDR", ihdr);
    chunk("IDAT", std::string());
    chunk("IEND", std::string());
    return vorn::testing::writeFile(
        "claimed-" + std::to_string(width) + "x" + std::to_string(height) + ".png", png);
}

// The pictures the peer names are decoded under a cap: a header that claims
// a huge picture is refused before any pixel memory is taken.
TEST(WhiteboardView, PicturesAreDecodedUnderACap) {
    for (auto [w, h] :
         {std::pair<uint32_t, uint32_t>{20000, 20000}, {16385, 1}, {1, 100000}, {0x7FFFFFFF, 0x7FFFFFFF}}) {
        CGImageRef image = CGImageCreateFromPath(claimedPng(w, h).c_str());
        EXPECT_EQ(image, nullptr) << w << "x" << h;
        if (image != nullptr) CGImageRelease(image);
    }
}

TEST(WhiteboardCommands, Conversions) {
    uint32_t v = 0;
    EXPECT_TRUE(LowBitsOfTruncated(1280.6, v));
    EXPECT_EQ(v, 1280u);
    EXPECT_TRUE(LowBitsOfTruncated(3.9, v));
    EXPECT_EQ(static_cast<int32_t>(v), 3);
    EXPECT_TRUE(LowBitsOfTruncated(-2.7, v));
    EXPECT_EQ(static_cast<int32_t>(v), -2);
    EXPECT_TRUE(LowBitsOfTruncated(4294967296.0 + 5, v));  // low 32 bits of the 64-bit value
    EXPECT_EQ(v, 5u);
    EXPECT_TRUE(LowBitsOfTruncated(1e300, v));  // clamped before the conversion
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_FALSE(LowBitsOfTruncated(std::numeric_limits<double>::quiet_NaN(), v));
    EXPECT_FALSE(LowBitsOfTruncated(-std::numeric_limits<double>::infinity(), v));
    const uint8_t text[] = {'/', 't', 'm', 'p', 0, 'x'};
    EXPECT_EQ(PayloadText(text, 6), "/tmp");
    EXPECT_EQ(PayloadText(text, 3), "/tm");
}

}  // namespace

// The view without a host: what it does with messages on its own.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "plugins/whiteboard/WhiteboardCommands.h"
#include "plugins/whiteboard/WhiteboardPluginView.h"
#include "plugins/whiteboard/WhiteboardViewProxy.h"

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

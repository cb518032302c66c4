// The processor pre-scaler over libscale, called directly.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/framework/GaussScale.h"
#include "plugins/framework/ReferCount.h"

namespace {

// A 4 x 4 packed frame whose pixel (x, y) holds the bytes 16 y + 4 x + c.
Image* numberedImage(int type = FrameFormatRGBA) {
    std::vector<uint8_t> pixels(64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
    return new Image(pixels.data(), 64, 4, 4, type);
}

std::vector<uint8_t> bytesOf(const Image* image) {
    return image->data() == nullptr ? std::vector<uint8_t>()
                                    : std::vector<uint8_t>(image->data(), image->data() + image->size());
}

TEST(GaussScaleTest, TheWholeFrameIsReadInPlaceAndARectangleIsCopied) {
    GaussScale gauss(HOX_RGBA);
    Image* input = numberedImage();
    unsigned size = 0;
    // The whole frame: the input's own bytes, whatever x and y say.
    EXPECT_EQ(gauss.GeneratePartData(input, 3, 5, 4, 4, size), input->data());
    EXPECT_EQ(size, 64u);

    // Rows 1 and 2, columns 1 and 2: 8 bytes from each row.
    const uint8_t* part = gauss.GeneratePartData(input, 1, 1, 2, 2, size);
    ASSERT_NE(part, nullptr);
    EXPECT_NE(part, input->data());
    EXPECT_EQ(size, 16u);
    const std::vector<uint8_t> expected = {20, 21, 22, 23, 24, 25, 26, 27, 36, 37, 38, 39, 40, 41, 42, 43};
    EXPECT_EQ(std::vector<uint8_t>(part, part + size), expected);

    // Scaled at its own size, the rectangle comes out as it went in.
    Image* same = gauss.Scale(input, 1, 1, 2, 2, 2, 2);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->type(), FrameFormatBGRA);
    EXPECT_EQ(bytesOf(same), expected);
    ReferRelease(same);
    ReferRelease(input);
}

TEST(GaussScaleTest, ARectangleIsStretchedToTheTargetSize) {
    // A 2 x 2 block of one colour inside a frame of another: only the block
    // reaches the 8 x 6 output.
    std::vector<uint8_t> pixels(64);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            const uint8_t px[4] = {static_cast<uint8_t>(inside ? 0x10 : 0xF0),
                                   static_cast<uint8_t>(inside ? 0x80 : 0x00),
                                   static_cast<uint8_t>(inside ? 0xC0 : 0x30), 0xFF};
            std::memcpy(&pixels[(y * 4 + x) * 4], px, 4);
        }
    Image* input = new Image(pixels.data(), 64, 4, 4, FrameFormatBGRA);
    GaussScale gauss(HOX_BGRA);
    Image* output = gauss.Scale(input, 1, 1, 2, 2, 8, 6);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->width(), 8);
    EXPECT_EQ(output->height(), 6);
    ASSERT_EQ(output->size(), 8 * 6 * 4);
    for (int i = 0; i < 8 * 6; ++i) {
        const uint8_t* px = output->data() + i * 4;
        EXPECT_NEAR(px[0], 0x10, 2) << "pixel " << i;
        EXPECT_NEAR(px[1], 0x80, 2) << "pixel " << i;
        EXPECT_NEAR(px[2], 0xC0, 2) << "pixel " << i;
        EXPECT_EQ(px[3], 0xFF) << "pixel " << i;
    }
    ReferRelease(output);
    ReferRelease(input);
}

TEST(GaussScaleTest, EmptyTargetsAndRectanglesOutsideTheFrameScaleNothing) {
    GaussScale gauss(HOX_RGBA);
    Image* input = numberedImage();
    Image* empty = gauss.Scale(input, 0, 0, 4, 4, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), 0);
    EXPECT_EQ(empty->data(), nullptr);
    ReferRelease(empty);

    const struct {
        const char* what;
        int x, y;
        unsigned width, height;
    } outside[] = {
        {"past the right edge", 3, 1, 2, 2}, {"past the bottom", 1, 3, 2, 2},
        {"left of the frame", -1, 0, 2, 2},  {"wider than the frame", 0, 0, 5, 4},
        {"an empty rectangle", 1, 1, 0, 2},
    };
    for (const auto& c : outside) {
        unsigned size = 99;
        EXPECT_EQ(gauss.GeneratePartData(input, c.x, c.y, c.width, c.height, size), nullptr) << c.what;
        EXPECT_EQ(size, 0u) << c.what;
        Image* output = gauss.Scale(input, c.x, c.y, c.width, c.height, 2, 2);
        ASSERT_NE(output, nullptr) << c.what;
        EXPECT_EQ(bytesOf(output), std::vector<uint8_t>(16, 0)) << c.what;
        ReferRelease(output);
    }

    // A frame without the bytes of a packed frame (I420 of the same size) is
    // not read; a target too large for an image is empty.
    const std::vector<uint8_t> planes(24, 0x50);
    Image* i420 = new Image(planes.data(), 24, 4, 4, FrameFormatI420);
    Image* fromI420 = gauss.Scale(i420, 0, 0, 4, 4, 2, 2);
    EXPECT_EQ(bytesOf(fromI420), std::vector<uint8_t>(16, 0));
    ReferRelease(fromI420);
    ReferRelease(i420);
    // Targets whose byte count would wrap 64 bits come out empty too.
    for (const auto& target : {std::pair<unsigned, unsigned>{65536, 65536},
                               {0x80000000u, 0x80000000u},
                               {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        Image* huge = gauss.Scale(input, 0, 0, 4, 4, target.first, target.second);
        ASSERT_NE(huge, nullptr);
        EXPECT_EQ(huge->size(), 0) << target.first << "x" << target.second;
        EXPECT_EQ(huge->width(), 0) << target.first << "x" << target.second;
        EXPECT_EQ(huge->height(), 0) << target.first << "x" << target.second;
        ReferRelease(huge);
    }
    ReferRelease(input);
}

}  // namespace

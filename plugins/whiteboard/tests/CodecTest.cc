/*
 * Pins down how stroke points travel as text: pairs of floats packed into bytes and written as
 * base64. Decoding is expected to be lenient, while encoding must give one exact spelling. Encoded
 * output is also fed back through the decoder, so a change to one side that no longer matches the
 * other fails here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/whiteboard/PointCodec.h"

namespace {

// Copies the result into a vector and frees the buffer, which DecodeBase64 leaves to its caller.
std::vector<unsigned char> decode(const std::string& text) {
    void* data = nullptr;
    // No expected result is 99 bytes long, so a length left unwritten would show.
    unsigned long length = 99;
    DecodeBase64(text, data, &length);
    std::vector<unsigned char> bytes(static_cast<unsigned char*>(data),
                                     static_cast<unsigned char*>(data) + length);
    std::free(data);
    return bytes;
}

TEST(PointCodec, DecodesVectorsLeniently) {
    const struct {
        const char* text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"QQ==", {0x41}},
        {"QUI=", {0x41, 0x42}},
        {"QQ", {0x41}},
        {"QUJD", {0x41, 0x42, 0x43}},
        {"AAAAPwAAAEA=", {0, 0, 0, 0x3F, 0, 0, 0, 0x40}},
        // The alternative characters: "-" and "." read as "+", "_" and "," as "/".
        {"-_.,", {0xFB, 0xFF, 0xBF}},
        {"+/+/", {0xFB, 0xFF, 0xBF}},
        // Unknown characters count as 0, bytes from 0x80 up and "=" inside a
        // group included; nothing is rejected.
        {"Q*==", {0x40}},
        {"QU\xC3\xA9", {0x41, 0x40, 0x00}},
        {"Q=I=", {0x40, 0x02}},
        // A lone last character still gives a byte.
        {"QUJDQ", {0x41, 0x42, 0x43, 0x40}},
    };
    // In "Q*==" the Q stands for 16, bits 010000, and the star adds only zeros, which gives 0x40.
    for (const auto& c : cases) EXPECT_EQ(decode(c.text), c.bytes) << c.text;

    // Both presets must be overwritten even for empty input.
    void* data = reinterpret_cast<void*>(1);
    unsigned long length = 7;
    DecodeBase64("", data, &length);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(PointCodec, EncodesStandardBase64) {
    // The old content shows that the encoder replaces the string instead of appending to it.
    std::string out = "junk";
    EncodeBase64("", 0, out);
    EXPECT_EQ(out, "");
    EncodeBase64("A", 1, out);
    EXPECT_EQ(out, "QQ==");
    EncodeBase64("AB", 2, out);
    EXPECT_EQ(out, "QUI=");
    EncodeBase64("ABC", 3, out);
    EXPECT_EQ(out, "QUJD");
    const unsigned char high[] = {0xFB, 0xFF, 0xBF};
    EncodeBase64(high, 3, out);
    EXPECT_EQ(out, "+/+/");
    // Every byte value survives the round trip.
    std::string all;
    // The first byte is zero, so the length has to come from size() and not from a terminator.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EncodeBase64(all.data(), all.size(), out);
    // 85 full groups of three and one byte over make 86 groups of four characters.
    EXPECT_EQ(out.size(), 344u);
    std::vector<unsigned char> back = decode(out);
    EXPECT_EQ(std::string(back.begin(), back.end()), all);
}

TEST(PointCodec, PointsAsFloatPairs) {
    std::string out = "junk";
    PointsToString({}, out);
    EXPECT_EQ(out, "");
    // As little-endian floats, 0.5 is 00 00 00 3F and 2 is 00 00 00 40.
    whiteboard::models::Point p{0.5, 2};
    PointsToString({&p}, out);
    EXPECT_EQ(out, "AAAAPwAAAEA=");

    std::vector<CGPoint> points = StringToCGPoints("AAAAPwAAAEA=");
    // Stops the test here, since indexing an empty vector below would be undefined.
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 0.5);
    EXPECT_EQ(points[0].y, 2.0);
    // 12 bytes: one and a half points give one point.
    std::string twelve;
    const unsigned char bytes[12] = {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 1, 2, 3, 4};
    EncodeBase64(bytes, 12, twelve);
    points = StringToCGPoints(twelve);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 1.0);
    EXPECT_EQ(points[0].y, 2.0);
    EXPECT_TRUE(StringToCGPoints("").empty());

    // Rounded to the nearest float on the way out.
    whiteboard::models::Point third{1.0 / 3, -7.25};
    float floats[2];
    PointsToFloatBuffer({&third}, floats);
    EXPECT_EQ(floats[0], 1.0f / 3);
    EXPECT_EQ(floats[1], -7.25f);
    PointsToString({&third}, out);
    points = StringToCGPoints(out);
    ASSERT_EQ(points.size(), 1u);
    // Compared with the widened float, because 1.0 / 3 in double precision is a different value.
    EXPECT_EQ(points[0].x, static_cast<double>(1.0f / 3));
}

}  // namespace

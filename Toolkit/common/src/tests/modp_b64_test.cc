#include "modp_b64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Vector {
    std::string bytes, text;
};

// 48 bytes whose text runs through the whole alphabet in order.
const unsigned char kAlphabetBytes[] = {
    0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F, 0x41, 0x14, 0x93, 0x51,
    0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F, 0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A,
    0xAB, 0xB2, 0xDB, 0xAF, 0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF};

const Vector kVectors[] = {
    // RFC 4648, section 10: every length of a final group.
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    // Bytes with the high bit set, zero bytes, and the whole alphabet.
    {"\xFF", "/w=="},
    {"\xFF\xFF", "//8="},
    {std::string("\x80\x00\x7F\xC0", 4), "gAB/wA=="},
    {std::string(reinterpret_cast<const char*>(kAlphabetBytes), sizeof kAlphabetBytes),
     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
};

TEST(Base64Codec, EncodesStandardTextThroughBothFaces) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(modp_b64_encode(v.bytes.data(), v.bytes.size()), v.text);

        // Exactly the room the header asks for: a write past it is caught.
        std::vector<char> dest((v.bytes.size() + 2) / 3 * 4 + 1, '#');
        const int n = modp_b64_encode(dest.data(), v.bytes.data(), static_cast<int>(v.bytes.size()));
        EXPECT_EQ(std::string(dest.data(), n), v.text);
        EXPECT_EQ(dest.back(), '\0');

        std::string back = "old";
        ASSERT_TRUE(modp_b64_decode(v.text, back));
        EXPECT_EQ(back, v.bytes);
        std::vector<char> bytes(v.text.size() / 4 * 3 + 3);
        ASSERT_EQ(modp_b64_decode(bytes.data(), v.text.data(), static_cast<int>(v.text.size())),
                  static_cast<int>(v.bytes.size()));
        EXPECT_EQ(std::string(bytes.data(), v.bytes.size()), v.bytes);
    }
    EXPECT_EQ(modp_b64_encode(nullptr, 0), "");
}

TEST(Base64Codec, DecoderRejectsAllButStandardText) {
    // Unpadded, a lone character, misplaced or surplus padding, characters
    // outside the alphabet (white space, the URL-safe pair, a high byte).
    const char* bad[] = {
        "Zg", "Zg=", "Zm9vY", "Z===", "====", "Zg==Zg==", "=Zm8", "Zm 8", "Zm8\n", "Zm-_", "Zm8\xC3"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::string bytes = "untouched";
        EXPECT_FALSE(modp_b64_decode(std::string(text), bytes));
        EXPECT_EQ(bytes, "untouched");
        std::vector<char> dest(16);
        EXPECT_EQ(modp_b64_decode(dest.data(), text, static_cast<int>(std::char_traits<char>::length(text))),
                  -1);
    }
}

}  // namespace

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "autobuffer.h"
#include "ptrbuffer.h"
#include "testing/log_capture.h"

// The failed-growth test needs a reallocation that returns null under the
// address sanitizer too.
extern "C" __attribute__((used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

using vorn::testing::LogCapture;

namespace {

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

TEST(PtrBuffer, WriteIsCutAtMaxLength) {
    LogCapture capture;
    char mem[10];
    PtrBuffer buf(mem, 0, sizeof(mem));
    buf.Write("0123456789abcde", 15);
    EXPECT_EQ(buf.Length(), 10u);
    EXPECT_EQ(buf.Pos(), 10);
    EXPECT_EQ(Bytes(mem, 10), "0123456789");

    buf.Write("zz", 2, 3);  // fixed position: the cursor stays
    EXPECT_EQ(Bytes(mem, 10), "012zz56789");
    EXPECT_EQ(buf.Pos(), 10);
    EXPECT_TRUE(capture.Records().empty());
}

TEST(PtrBuffer, SeekAndLengthClamp) {
    char mem[16] = "abcdefgh";
    PtrBuffer buf(mem, 8, sizeof(mem));
    struct Case {
        off_t offset;
        PtrBuffer::TSeek origin;
        off_t expected;
    } cases[] = {
        {-5, PtrBuffer::kSeekStart, 0}, {5, PtrBuffer::kSeekEnd, 8},   {-3, PtrBuffer::kSeekEnd, 5},
        {1, PtrBuffer::kSeekCur, 6},    {100, PtrBuffer::kSeekCur, 8},
    };
    for (const Case& c : cases) {
        buf.Seek(c.offset, c.origin);
        EXPECT_EQ(buf.Pos(), c.expected) << c.offset << " " << c.origin;
    }
    {
        LogCapture capture;
        buf.Seek(2, static_cast<PtrBuffer::TSeek>(7));
        EXPECT_EQ(buf.Pos(), 8);
        EXPECT_EQ(capture.Texts(), std::vector<std::string>{"[ASSERT(false)]"});
    }
    {
        LogCapture capture;
        buf.Length(20, 30);  // both beyond: clamped to the max length
        EXPECT_EQ(buf.Length(), 16u);
        EXPECT_EQ(buf.Pos(), 16);
        EXPECT_EQ(capture.Texts(), std::vector<std::string>{"[ASSERT(_nLenght <= MaxLength())]"});
    }
    buf.Length(2, 4);
    EXPECT_EQ(buf.Pos(), 2);
    EXPECT_EQ(buf.PosLength(), 2u);
}

TEST(PtrBuffer, ReadCopiesFromThePosition) {
    char mem[8] = "abcdef";
    PtrBuffer buf(mem, 6);
    char out[8] = {};
    EXPECT_EQ(buf.Read(out, 4), 4u);
    EXPECT_EQ(Bytes(out, 4), "abcd");
    EXPECT_EQ(buf.Read(out, 4), 2u);
    EXPECT_EQ(Bytes(out, 2), "ef");
    EXPECT_EQ(buf.Pos(), 6);
    EXPECT_EQ(buf.Read(out, 2, 1), 2u);
    EXPECT_EQ(Bytes(out, 2), "bc");
}

TEST(PtrBuffer, BrokenPreconditionsAreReportedAndCopyNothing) {
    LogCapture capture;
    char mem[8] = "abcdefg";
    PtrBuffer buf(mem, 4, 8);
    char out[8] = {};
    buf.Write(nullptr, 2, 0);
    buf.Write("xy", 2, -1);
    buf.Write("xy", 2, 5);  // beyond the length
    EXPECT_EQ(buf.Read(out, 2, 4), 0u);
    EXPECT_EQ(Bytes(mem, 7), "abcdefg");
    EXPECT_EQ(buf.Length(), 4u);
    PtrBuffer broken(mem, 9, 8);
    EXPECT_EQ(broken.Length(), 8u);  // reads stay within the memory
    EXPECT_EQ(broken.Read(out, 9, 0), 8u);
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{
                                   "[ASSERT(NULL != _pBuffer)]",
                                   "[ASSERT(0 <= _nPos)]",
                                   "[ASSERT((unsigned int)_nPos <= Length())]",
                                   "[ASSERT((unsigned int)_nPos <= Length())]",
                                   "[ASSERT((unsigned int)_nPos < Length())]",
                                   "[ASSERT(length_ <= max_length_)]",
                               }));
    EXPECT_EQ(capture.Records()[0].info.level, LevelFatal);
}

TEST(AutoBuffer, GrowsInUnitsAndZeroesTheRest) {
    AutoBuffer buf(128);
    buf.Write("a", 1);
    EXPECT_EQ(buf.Capacity(), 128u);
    std::string more(128, 'b');
    buf.Write(more.data(), more.size());
    EXPECT_EQ(buf.Capacity(), 256u);
    EXPECT_EQ(buf.Length(), 129u);
    EXPECT_EQ(buf.Pos(), 129);
    const unsigned char* p = static_cast<const unsigned char*>(buf.Ptr());
    for (size_t i = buf.Length(); i < buf.Capacity(); ++i) ASSERT_EQ(p[i], 0) << i;

    buf.AddCapacity(1);
    EXPECT_EQ(buf.Capacity(), 384u);
    buf.Seek(0, AutoBuffer::kSeekStart);
    buf.AllocWrite(500, false);
    EXPECT_EQ(buf.Capacity(), 512u);
    EXPECT_EQ(buf.Length(), 129u);
    buf.AllocWrite(500);
    EXPECT_EQ(buf.Length(), 500u);
    EXPECT_EQ(buf.Pos(), 0);
}

TEST(AutoBuffer, WriteAndReadForms) {
    AutoBuffer buf;
    buf.Write("abcdef", 6);
    buf.Seek(1, AutoBuffer::kSeekStart);

    buf.Write(static_cast<off_t>(4), "XY", 2);  // fixed position
    EXPECT_EQ(Bytes(buf.Ptr(), buf.Length()), "abcdXY");
    EXPECT_EQ(buf.Pos(), 1);

    off_t pos = 6;
    buf.Write(pos, "gh", 2);  // by reference
    EXPECT_EQ(pos, 8);
    buf.Write(AutoBuffer::kSeekEnd, "!", 1);
    buf.Write(AutoBuffer::kSeekCur, "B", 1);
    EXPECT_EQ(Bytes(buf.Ptr(), buf.Length()), "aBcdXYgh!");
    EXPECT_EQ(buf.Pos(), 1);

    char out[4] = {};
    EXPECT_EQ(buf.Read(static_cast<off_t>(6), out, 4), 3u);  // from pos, not the position
    EXPECT_EQ(Bytes(out, 3), "gh!");
    EXPECT_EQ(buf.Pos(), 1);
    EXPECT_EQ(buf.Read(out, 2), 2u);
    EXPECT_EQ(Bytes(out, 2), "Bc");
    EXPECT_EQ(buf.Pos(), 3);
    off_t rpos = 7;
    EXPECT_EQ(buf.Read(rpos, out, 4), 2u);
    EXPECT_EQ(rpos, 9);

    AutoBuffer other;
    other.Write("12", 2);
    EXPECT_EQ(buf.Read(other, 2), 2u);  // appended at the other's position
    EXPECT_EQ(Bytes(other.Ptr(), other.Length()), "12dX");
    EXPECT_EQ(buf.Pos(), 5);
    EXPECT_EQ(buf.Read(static_cast<off_t>(8), other, 5), 1u);
    EXPECT_EQ(Bytes(other.Ptr(), other.Length()), "12dX!");

    AutoBuffer copy(static_cast<const void*>("xyz"), 3);
    EXPECT_EQ(copy.Pos(), 0);
    copy.Seek(0, AutoBuffer::kSeekEnd);
    copy.Write(other);
    EXPECT_EQ(Bytes(copy.Ptr(), copy.Length()), "xyz12dX!");
    copy.Read(static_cast<off_t>(0), copy, 3);  // into itself
    EXPECT_EQ(Bytes(copy.Ptr(), copy.Length()), "xyz12dX!xyz");
}

TEST(AutoBuffer, WritesOfItsOwnBytes) {
    AutoBuffer buf(4);
    buf.Write("abc", 3);
    buf.Write(buf);  // the growth moves the bytes being copied
    EXPECT_EQ(Bytes(buf.Ptr(), buf.Length()), "abcabc");
    buf.Write(static_cast<off_t>(1), buf.Ptr(), 4);  // source and destination overlap
    EXPECT_EQ(Bytes(buf.Ptr(), buf.Length()), "aabcac");
    buf.Write(static_cast<off_t>(6), buf.Ptr(2), 4);  // overlap and growth at once
    EXPECT_EQ(Bytes(buf.Ptr(), buf.Length()), "aabcacbcac");
}

TEST(AutoBuffer, BrokenPreconditionsAreReportedAndCopyNothing) {
    LogCapture capture;
    AutoBuffer buf;
    buf.Write("abc", 3);
    buf.Write(static_cast<off_t>(5), "x", 1);  // beyond the length
    buf.Write(static_cast<off_t>(-1), "x", 1);
    buf.Write(static_cast<off_t>(0), nullptr, 1);
    buf.Write(static_cast<off_t>(0), nullptr, 0);  // nothing to copy is fine
    char out[4];
    EXPECT_EQ(buf.Read(static_cast<off_t>(4), out, 1), 0u);
    buf.Write(static_cast<AutoBuffer::TSeek>(9), "Z", 1);  // writes at 0
    EXPECT_EQ(Bytes(buf.Ptr(), buf.Length()), "Zbc");
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{
                                   "[ASSERT((size_t)_pos <= Length())]",
                                   "[ASSERT(0 <= _pos)]",
                                   "[ASSERT((size_t)_pos <= Length())]",
                                   "[ASSERT(NULL != _pbuffer || 0 == _len)]",
                                   "[ASSERT((size_t)_pos <= Length())]",
                                   "[ASSERT(false)]",
                               }));
}

TEST(AutoBuffer, LargeGrowthIsReported) {
    LogCapture capture;
    AutoBuffer buf;
    buf.AllocWrite(10 * 1024 * 1024 + 1);
    EXPECT_EQ(buf.Capacity(), 10u * 1024 * 1024 + 128);
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"[ASSERT(_len <= 10 * 1024 * 1024)]10485761"});
}

TEST(AutoBuffer, FailedGrowthKeepsTheOldArray) {
    LogCapture capture;
    AutoBuffer buf;
    buf.Write("abc", 3);
    buf.AllocWrite(SIZE_MAX / 2);  // cannot be allocated
    EXPECT_EQ(buf.Capacity(), 128u);
    EXPECT_EQ(buf.Length(), 3u);
    buf.Write("d", 1);
    EXPECT_EQ(Bytes(buf.Ptr(), buf.Length()), "abcd");
    auto texts = capture.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("[ASSERT(p)]_len=", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find(", m_nMallocUnitSize=128, "), std::string::npos);
    EXPECT_NE(texts[0].find(", m_nCapacity=128"), std::string::npos);
    EXPECT_EQ(texts[1].rfind("[ASSERT(_len <= 10 * 1024 * 1024)]", 0), 0u);
}

TEST(AutoBuffer, Move) {
    AutoBuffer buf;
    buf.Write("abcdef", 6);
    buf.Seek(2, AutoBuffer::kSeekStart);
    EXPECT_EQ(buf.Move(-3), 3);
    EXPECT_EQ(Bytes(buf.Ptr(), buf.Length()), "def");
    EXPECT_EQ(buf.Pos(), 0);
    EXPECT_EQ(buf.Move(-10), 0);

    AutoBuffer two;
    two.Write("ab", 2);
    two.Seek(1, AutoBuffer::kSeekStart);
    EXPECT_EQ(two.Move(2), 4);
    EXPECT_EQ(Bytes(two.Ptr(), two.Length()), std::string("\0\0ab", 4));
    EXPECT_EQ(two.Pos(), 3);
}

TEST(AutoBuffer, OwnershipMovesThroughAttachAndDetach) {
    AutoBuffer empty;
    size_t len = 99;
    EXPECT_EQ(empty.Detach(&len), nullptr);
    EXPECT_EQ(len, 0u);

    void* block = malloc(5);
    memcpy(block, "hello", 5);
    AutoBuffer adopted(block, 5);
    EXPECT_EQ(adopted.Capacity(), 5u);
    adopted.Write("!", 1);  // at position 0; keeps the length
    EXPECT_EQ(Bytes(adopted.Ptr(), adopted.Length()), "!ello");

    AutoBuffer taker(64);
    taker.Write("old", 3);
    taker.Attach(adopted);
    EXPECT_EQ(adopted.Ptr(), nullptr);
    EXPECT_EQ(adopted.Length(), 0u);
    EXPECT_EQ(taker.Pos(), 1);
    EXPECT_EQ(Bytes(taker.Ptr(), taker.Length()), "!ello");
    taker.Attach(taker);  // attaching itself keeps the array
    EXPECT_EQ(Bytes(taker.Ptr(), taker.Length()), "!ello");

    void* out = taker.Detach(&len);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(taker.Capacity(), 0u);
    free(out);
    EXPECT_EQ(KNullAtuoBuffer.Length(), 0u);
}

}  // namespace

/*
 * Checks the path of a log line from LogBuffer through flushing to the reader, and the mapped file
 * that can hold the buffer's memory. Blocks are built in caller-owned memory, flushed into an
 * AutoBuffer and then compared byte by byte or decoded back to text. A second LogBuffer over the
 * same or copied memory plays the next start of the process. The layout relied on is a 73-byte
 * header (start byte, two sequence bytes, two hour bytes, four length bytes, 64 key bytes), the
 * payload and one zero tail byte. The mapping tests work on real files under the test root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "autobuffer.h"
#include "log/crypt/log_crypt.h"
#include "log/src/log_buffer.h"
#include "log/src/log_reader.h"
#include "mmap_util.h"
#include "testing/test_root.h"

namespace {

// 150 KiB, more than any text buffered in it below. Tests about lack of room use 200 or 4096 bytes
// instead.
const size_t kCap = 153600;

// Writes two digits for each byte, high half first, so 0x0a gives "0a" and a 64-byte public key
// gives exactly 128 digits.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

struct KeyPair {
    uint8_t priv[32];
    uint8_t pub[64];
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    KeyPair() { EXPECT_TRUE(LogCrypt::MakeKeyPair(priv, pub)); }
    std::string PubHex() const { return Hex(pub, 64); }
    std::string PrivHex() const { return Hex(priv, 32); }
};

// The length is passed explicitly since blocks contain zero bytes, at which a plain C string would
// end.
std::string Bytes(const AutoBuffer& b) { return std::string(static_cast<const char*>(b.Ptr()), b.Length()); }

// Reads the payload length, little-endian, from bytes 5 to 8: 0x2c 0x01 0x00 0x00 gives 44 + 256 =
// 300. The top byte is widened to unsigned first, as shifting it by 24 as an int could reach the
// sign bit. The block must hold at least 9 bytes.
uint32_t LenField(const std::string& block) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block.data());
    return p[5] | p[6] << 8 | p[7] << 16 | uint32_t(p[8]) << 24;
}

bool AllZero(const std::vector<char>& mem) {
    for (char c : mem)
        if (c != 0) return false;
    return true;
}

TEST(LogCrypt, MalformedKeysGivePlainBlocks) {
    KeyPair kp;
    std::string good = kp.PubHex();
    // A usable key is 128 hex digits that name a point of the curve. The bad ones are a digit
    // short, a digit long, end in a non-hex letter, are empty or miss the curve.
    struct Case {
        std::string key;
        bool crypt;
    } cases[] = {
        {good, true}, {good.substr(0, 127), false},   {good + "0", false}, {good.substr(0, 127) + "g", false},
        {"", false},  {std::string(128, '0'), false},  // hex, but not a point of the curve
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        for (bool compress : {false, true}) {
            std::vector<char> mem(kCap, 0);
            LogBuffer buf(mem.data(), mem.size(), compress, c.key.c_str());
            ASSERT_TRUE(buf.Write("line\n", 5));
            AutoBuffer out;
            buf.Flush(out);
            std::string block = Bytes(out);
            // 73 header bytes plus the tail byte; the indexing below needs them, so a shorter
            // block ends the test here.
            ASSERT_GE(block.size(), 74u);
            // The start byte tells the four kinds apart: 0x06 encrypted, 0x07 encrypted and
            // compressed, 0x08 plain, 0x09 plain and compressed.
            uint8_t expect = c.crypt ? (compress ? 0x07 : 0x06) : (compress ? 0x09 : 0x08);
            EXPECT_EQ(uint8_t(block[0]), expect);
            bool key_zero = block.substr(9, 64) == std::string(64, '\0');
            EXPECT_EQ(key_zero, !c.crypt);
        }
    }
}

TEST(LogCrypt, SequenceNumbers) {
    // Uncompressed buffered blocks carry 0; compressed ones count up.
    std::vector<char> mem(kCap, 0);
    {
        LogBuffer plain(mem.data(), mem.size(), false, "");
        plain.Write("a\n", 2);
        AutoBuffer out;
        plain.Flush(out);
        EXPECT_EQ(Bytes(out).substr(1, 2), std::string(2, '\0'));
    }
    LogBuffer zipped(mem.data(), mem.size(), true, "");
    std::vector<uint16_t> seqs;
    for (int i = 0; i < 3; ++i) {
        zipped.Write("a\n", 2);
        AutoBuffer out;
        zipped.Flush(out);
        std::string b = Bytes(out);
        // Sequence number, low byte first. The checks below are relative to the first one, so they
        // do not depend on where the count starts.
        seqs.push_back(uint16_t(uint8_t(b[1]) | uint8_t(b[2]) << 8));
    }
    EXPECT_EQ(seqs[1], uint16_t(seqs[0] + 1));
    EXPECT_EQ(seqs[2], uint16_t(seqs[0] + 2));

    // After 65535 comes 1.
    LogCrypt crypt("");
    char header[73];
    while (crypt.SeqNumber() != 65535) crypt.SetHeaderInfo(header, true);
    crypt.SetHeaderInfo(header, true);
    EXPECT_EQ(crypt.SeqNumber(), 1);
    // A header for an uncompressed block sets the number to 0, whatever was counted before.
    crypt.SetHeaderInfo(header, false);
    EXPECT_EQ(crypt.SeqNumber(), 0);
}

TEST(LogCrypt, SingleLineBlockLayout) {
    std::vector<char> mem(kCap, 0);
    LogBuffer buf(mem.data(), mem.size(), true, "");
    AutoBuffer out;
    // This form of Write puts one finished block straight into out. The buffer was made with
    // compression on, yet the block starts with 0x08: a line written this way is not compressed.
    ASSERT_TRUE(buf.Write("abc", 3, out));
    std::string b = Bytes(out);
    // 73 header bytes + 3 of text + 1 tail byte.
    ASSERT_EQ(b.size(), 77u);
    EXPECT_EQ(uint8_t(b[0]), 0x08);
    EXPECT_EQ(b.substr(1, 2), std::string(2, '\0'));
    // Begin and end hour, equal for a block of one line.
    EXPECT_EQ(b[3], b[4]);
    EXPECT_LT(uint8_t(b[3]), 24);
    EXPECT_EQ(LenField(b), 3u);
    EXPECT_EQ(b.substr(9, 64), std::string(64, '\0'));
    EXPECT_EQ(b.substr(73), std::string("abc\0", 4));
    EXPECT_TRUE(AllZero(mem));  // the buffer is untouched

    AutoBuffer none;
    EXPECT_FALSE(buf.Write(nullptr, 3, none));
    EXPECT_FALSE(buf.Write("x", 0, none));
    EXPECT_EQ(none.Length(), 0u);
}

// The cipher works on 8-byte units, and bytes short of a unit stay plain until a later line
// completes it. With 10 + 6 bytes, the first write enciphers 8 and leaves 2, and the second fills
// that unit, so no plain tail remains. With 10 + 5 the last 7 stay plain, and with 3 + 4 nothing
// is enciphered.
TEST(LogCrypt, PlainTailIsEncipheredWithTheNextLine) {
    KeyPair kp;
    struct Case {
        size_t first, second, plain_tail;
    } cases[] = {{10, 6, 0}, {10, 5, 7}, {3, 4, 7}, {8, 8, 0}};
    for (const Case& c : cases) {
        // Names the failing case by both sizes: 10 and 5 give 1005.
        SCOPED_TRACE(c.first * 100 + c.second);
        std::vector<char> mem(kCap, 0);
        LogBuffer buf(mem.data(), mem.size(), false, kp.PubHex().c_str());
        std::string text = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(0, c.first + c.second);
        ASSERT_TRUE(buf.Write(text.data(), c.first));
        ASSERT_TRUE(buf.Write(text.data() + c.first, c.second));
        AutoBuffer out;
        buf.Flush(out);
        std::string b = Bytes(out);
        ASSERT_EQ(b.size(), 73 + text.size() + 1);
        std::string payload = b.substr(73, text.size());
        size_t whole = text.size() - c.plain_tail;
        EXPECT_EQ(payload.substr(whole), text.substr(whole));
        for (size_t i = 0; i < whole; i += 8) EXPECT_NE(payload.substr(i, 8), text.substr(i, 8));

        uint8_t key[16];
        // The 64 bytes at offset 9 are the public key carried by the block. Together with the
        // private key they yield the 16-byte cipher key, so the reader's side needs nothing else.
        ASSERT_TRUE(LogCrypt::SharedCipherKey(kp.priv, reinterpret_cast<const uint8_t*>(b.data()) + 9, key));
        uint32_t k[4];
        memcpy(k, key, 16);  // little-endian host
        for (size_t i = 0; i < whole; i += 8) {
            uint32_t v[2];
            // Copied out and back because the payload is a byte string, with no promise of
            // alignment for 32-bit words.
            memcpy(v, &payload[i], 8);
            LogCrypt::TeaDecipher(v, k);
            memcpy(&payload[i], v, 8);
        }
        EXPECT_EQ(payload, text);
    }
}

TEST(LogBuffer, FlushAndRecovery) {
    std::vector<char> mem(kCap, 0);
    {
        LogBuffer buf(mem.data(), mem.size(), false, "");
        AutoBuffer out;
        buf.Flush(out);
        EXPECT_EQ(out.Length(), 0u);  // nothing buffered, nothing out
    }
    // A block left in memory: start byte 0x08, length 20.
    mem[0] = 0x08;
    mem[5] = 20;
    memset(&mem[73], 'x', 20);
    LogBuffer buf(mem.data(), mem.size(), false, "");
    // 73 + 20: the data in memory has no tail byte yet. Flush adds it, which makes the 94 below.
    EXPECT_EQ(buf.GetData().Length(), 93u);
    AutoBuffer out;
    buf.Flush(out);
    EXPECT_EQ(out.Length(), 94u);
    EXPECT_EQ(Bytes(out).substr(73), std::string(20, 'x') + std::string(1, '\0'));
    EXPECT_TRUE(AllZero(mem));

    // Memory that does not start a block is taken as empty and cleared by the first line.
    mem[0] = 0x05;
    mem[100] = 'z';
    LogBuffer other(mem.data(), mem.size(), false, "");
    EXPECT_EQ(other.GetData().Length(), 0u);
    ASSERT_TRUE(other.Write("q\n", 2));
    EXPECT_EQ(mem[100], 0);
}

TEST(LogBuffer, BlockInFlightSurvivesACrashAtEveryStep) {
    std::vector<char> mem(kCap, 0);
    LogBuffer buf(mem.data(), mem.size(), false, "");
    ASSERT_TRUE(buf.Write("first\n", 6));
    AutoBuffer flying;
    // BeginFlight hands out the finished block but keeps its bytes in memory until EndFlight, so a
    // process killed during the file write loses nothing. Lines written meanwhile go into a new
    // block behind it.
    ASSERT_TRUE(buf.BeginFlight(flying));
    EXPECT_FALSE(buf.BeginFlight(flying));  // one at a time
    EXPECT_EQ(vorn::logreader::Decode(Bytes(flying)).Text(), "first\n");
    ASSERT_TRUE(buf.Write("second\n", 7));
    // The flying block takes 73 + 6 + 1 tail byte, the open one 73 + 7 with no tail yet.
    EXPECT_EQ(buf.UsedLength(), 80u + 80u);

    // What a next start finds in memory left at each step.
    auto recovered = [](std::vector<char> copy) {
        LogBuffer again(copy.data(), copy.size(), false, "");
        AutoBuffer out;
        again.Flush(out);
        return vorn::logreader::Decode(Bytes(out)).Text();
    };
    EXPECT_EQ(recovered(mem), "first\nsecond\n");  // killed while writing
    std::vector<char> moving = mem;
    // With its start byte zeroed the front block no longer counts, and recovery must still find
    // the second one behind it.
    moving[0] = 0;  // killed while the new block moves to the front
    EXPECT_EQ(recovered(moving), "second\n");

    buf.EndFlight();
    EXPECT_EQ(buf.UsedLength(), 80u);
    EXPECT_EQ(recovered(mem), "second\n");
    // The moved block is still open, so this line joins "second" in it.
    ASSERT_TRUE(buf.Write("third\n", 6));
    AutoBuffer out;
    buf.Flush(out);
    EXPECT_EQ(vorn::logreader::Decode(Bytes(out)).Text(), "second\nthird\n");
    EXPECT_TRUE(AllZero(mem));
}

TEST(LogBuffer, RecoveredLengthBeyondCapacityIsBounded) {
    std::vector<char> mem(4096, 0);
    mem[0] = 0x08;
    // Claims a length of 4294967295 in a buffer of 4096 bytes. Trusting it would read far past the
    // memory.
    mem[5] = mem[6] = mem[7] = mem[8] = char(0xff);
    memcpy(&mem[73], "kept line\n", 10);
    LogBuffer buf(mem.data(), mem.size(), false, "");
    // 73 + 10: the length comes out as the text that is really there, not the claim and not the
    // whole capacity. Flush also writes the corrected length into the header.
    EXPECT_EQ(buf.GetData().Length(), 83u);
    AutoBuffer out;
    buf.Flush(out);
    ASSERT_EQ(out.Length(), 84u);
    EXPECT_EQ(LenField(Bytes(out)), 10u);
    auto r = vorn::logreader::Decode(Bytes(out));
    EXPECT_EQ(r.Text(), "kept line\n");
    EXPECT_TRUE(r.errors.empty());
}

TEST(LogBuffer, LineThatDoesNotFitIsRefused) {
    for (bool compress : {false, true}) {
        std::vector<char> mem(200, 0);
        LogBuffer buf(mem.data(), mem.size(), compress, "");
        ASSERT_TRUE(buf.Write("first\n", 6));
        size_t before = buf.GetData().Length();
        // 500 equal letters would compress to far less than 200 bytes, yet the compressing buffer
        // refuses them too.
        std::string big(500, 'y');
        EXPECT_FALSE(buf.Write(big.data(), big.size()));
        EXPECT_EQ(buf.GetData().Length(), before);
        // A refused line must leave the block usable. With compression this also shows that the
        // stream still decodes after the refusal.
        ASSERT_TRUE(buf.Write("second\n", 7));
        AutoBuffer out;
        buf.Flush(out);
        EXPECT_LE(out.Length(), mem.size());
        EXPECT_EQ(vorn::logreader::Decode(Bytes(out)).Text(), "first\nsecond\n");
    }
}

TEST(LogBuffer, RoundTripThroughCompressionAndEncryption) {
    // One key pair for all four modes, so a single private key can decode the joined file.
    KeyPair kp;
    std::string expect;
    std::string file;
    for (bool compress : {false, true}) {
        for (bool crypt : {false, true}) {
            std::vector<char> mem(kCap, 0);
            LogBuffer buf(mem.data(), mem.size(), compress, crypt ? kp.PubHex().c_str() : "");
            for (int i = 0; i < 200; ++i) {
                std::string line = "line " + std::to_string(i) + " of block " +
                                   std::to_string(compress * 2 + crypt) + std::string(size_t(i % 13), '.') +
                                   "\n";
                ASSERT_TRUE(buf.Write(line.data(), line.size()));
                expect += line;
            }
            AutoBuffer single;
            // Written before the flush, but its block is appended after the flushed one, so the
            // expected text takes it last.
            buf.Write("single\n", 7, single);
            expect += "single\n";
            AutoBuffer out;
            buf.Flush(out);
            if (compress) {
                // The 200 lines hold 5070 bytes, so a block below 3000 cannot be uncompressed.
                EXPECT_LT(out.Length(), 3000u);  // really compressed
            }
            file += Bytes(out) + Bytes(single);
        }
    }
    auto r = vorn::logreader::Decode(file, kp.PrivHex());
    // The streamed part is evaluated only when the check fails, so errors[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_EQ(r.Text(), expect);

    // Without the key the encrypted blocks are reported, the others still read.
    auto blind = vorn::logreader::Decode(file);
    // One error for each of the two encrypting rounds, modes 1 and 3.
    EXPECT_EQ(blind.errors.size(), 2u);
    EXPECT_NE(blind.Text().find("line 199 of block 0"), std::string::npos);
    EXPECT_NE(blind.Text().find("line 199 of block 2"), std::string::npos);
}

TEST(LogReader, DamagedStretchIsReportedAndSkipped) {
    std::vector<char> mem(kCap, 0);
    LogBuffer buf(mem.data(), mem.size(), false, "");
    AutoBuffer a, b;
    buf.Write("one\n", 4, a);
    buf.Write("two\n", 4, b);
    std::string first = Bytes(a);
    // The length field survives the cut, so this piece still claims 73 + 4 + 1 = 78 bytes and
    // would end 28 bytes inside the block after it. The reader must not swallow that block.
    std::string cut = first.substr(0, 50);  // a block torn off mid-header
    std::string file = first + "garbage" + cut + Bytes(b);
    auto r = vorn::logreader::Decode(file);
    EXPECT_EQ(r.Text(), "one\ntwo\n");
    // The 7 garbage bytes and the 50 torn ones touch, so they count as one damaged stretch.
    EXPECT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.blocks.size(), 2u);
}

// A crafted stretch where every 16th byte starts a header that looks whole
// (its tail byte lies in the zeros at the end) and a properly chained block
// lies past all of them: each candidate is rejected only because of that
// block, and finding it must not cost the stretch's length per candidate.
TEST(LogReader, ResynchronisationIsLinearOnACraftedFile) {
    std::vector<char> mem(kCap, 0);
    LogBuffer buf(mem.data(), mem.size(), false, "");
    AutoBuffer a, b;
    buf.Write("one\n", 4, a);
    buf.Write("two\n", 4, b);
    const size_t stretch = 1 << 20, zeros = 64;
    std::string file(stretch, '\x01');
    file += Bytes(a) + Bytes(b) + std::string(zeros, '\0');
    // Offset inside the closing zeros, 32 bytes before the end, where each made-up block has its
    // tail byte.
    const size_t tail = file.size() - zeros / 2;
    // Plants 65536 headers. The fields set end at pos + 8, so a header never overwrites the next
    // one, 16 bytes on.
    for (size_t pos = 0; pos + 16 <= stretch; pos += 16) {
        file[pos] = '\x08';
        // Hour bytes of 0 are in range; the filler value stays in the sequence bytes.
        file[pos + 3] = file[pos + 4] = 0;
        // Chosen so that pos + header + length lands on tail: the file has 1048796 bytes, tail is
        // 1048764, and the header at 0 claims 1048691.
        const uint32_t len = uint32_t(tail - pos - log_magic::kHeaderLen);
        for (int i = 0; i < 4; ++i) file[pos + 5 + i] = char(len >> (8 * i));
    }
    const auto start = std::chrono::steady_clock::now();
    auto r = vorn::logreader::Decode(file);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.Text(), "one\ntwo\n");
    EXPECT_EQ(r.blocks.size(), 2u);
    // The crafted stretch and the 64 zeros after the last block.
    ASSERT_EQ(r.errors.size(), 2u);
    EXPECT_EQ(r.errors[0], "damaged block at offset 0: " + std::to_string(stretch) + " bytes skipped");
    // Linear: well under a second even unoptimised; the quadratic walk took
    // minutes on this file.
    EXPECT_LT(spent, std::chrono::seconds(20));
}

// A folder opens as a stream on Linux, but reading it fails: it is no log file.
TEST(LogReader, FolderOrMissingFileIsNotOpened) {
    EXPECT_FALSE(vorn::logreader::ReadLogFile(vorn::testing::makeDir("folder")).opened);
    EXPECT_FALSE(vorn::logreader::ReadLogFile(vorn::testing::root() + "/missing.xlog").opened);
    // An empty file counts as opened; it just holds no blocks.
    EXPECT_TRUE(vorn::logreader::ReadLogFile(vorn::testing::writeFile("empty.xlog", "")).opened);
}

class MmapFileTest : public ::testing::Test {
protected:
    // Must stay declared before path, which is built from it.
    std::string dir = vorn::testing::makeDir("logs");
    std::string path = dir + "/p.mmap2";

    // Uses lstat, so a link at the path is measured itself and not its target. -1 means nothing is
    // there.
    static off_t Size(const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0 ? st.st_size : -1;
    }
};

TEST_F(MmapFileTest, CreatesZeroFilledFile) {
    MmapFile mf;
    ASSERT_TRUE(OpenMmapFile(path.c_str(), kCap, mf));
    EXPECT_TRUE(IsMmapFileOpenSucc(mf));
    EXPECT_EQ(Size(path), off_t(kCap));
    std::vector<char> copy(static_cast<char*>(mf.data), static_cast<char*>(mf.data) + kCap);
    EXPECT_TRUE(AllZero(copy));
    // The bytes are read back through the file after closing, which shows that the mapping is
    // shared and not a private copy.
    memcpy(mf.data, "shared", 6);
    CloseMmapFile(mf);
    EXPECT_FALSE(IsMmapFileOpenSucc(mf));
    EXPECT_EQ(vorn::testing::readFile(path).substr(0, 6), "shared");
}

TEST_F(MmapFileTest, RefusesBadArguments) {
    MmapFile mf;
    EXPECT_FALSE(OpenMmapFile(path.c_str(), 0, mf));
    EXPECT_FALSE(OpenMmapFile("", kCap, mf));
    EXPECT_FALSE(OpenMmapFile(nullptr, kCap, mf));
    // A refused call must not leave a file behind.
    EXPECT_EQ(Size(path), -1);
}

TEST_F(MmapFileTest, WrongSizeFileIsResizedKeepingItsStart) {
    // One file has to grow from 100 bytes, the other to shrink from 307200, and both end at
    // 153600.
    for (size_t size : {size_t(100), kCap * 2}) {
        std::string content(size, '\0');
        memcpy(&content[0], "head", 4);
        vorn::testing::writeFile("logs/p.mmap2", content);
        MmapFile mf;
        ASSERT_TRUE(OpenMmapFile(path.c_str(), kCap, mf));
        EXPECT_EQ(Size(path), off_t(kCap));
        EXPECT_EQ(memcmp(mf.data, "head", 4), 0);
        // Had the file stayed at 100 bytes, this write would touch a page beyond its end and kill
        // the process with SIGBUS.
        static_cast<char*>(mf.data)[kCap - 1] = 'e';  // the last byte is inside the file
        CloseMmapFile(mf);
    }
}

// What another user planted at the path is moved aside, never followed, and a
// fresh file of the process's own (mode 0600) is mapped instead.
TEST_F(MmapFileTest, PlantedLinksAndOtherFilesAreReplacedNotFollowed) {
    std::string victim = vorn::testing::writeFile("victim", "precious");
    std::string outside_dir = vorn::testing::makeDir("outside");
    MmapFile mf;

    auto expectFreshOwnFile = [&](const char* what) {
        SCOPED_TRACE(what);
        // A failed ASSERT leaves only this lambda, so the later cases still run.
        ASSERT_TRUE(OpenMmapFile(path.c_str(), kCap, mf));
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // A count of 1 shows that the file is not the victim under a second name.
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_size, off_t(kCap));
        EXPECT_TRUE(
            AllZero(std::vector<char>(static_cast<char*>(mf.data), static_cast<char*>(mf.data) + kCap)));
        CloseMmapFile(mf);
        // Clears the path, or planting the next object there would fail because the name is taken.
        unlink(path.c_str());
    };
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    expectFreshOwnFile("symbolic link");
    ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
    expectFreshOwnFile("hard link");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    expectFreshOwnFile("fifo");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    expectFreshOwnFile("folder");

    // The folder itself replaced by a link.
    std::string linked_dir = vorn::testing::root() + "/linked";
    ASSERT_EQ(symlink(outside_dir.c_str(), linked_dir.c_str()), 0);
    // Here the open is refused outright, and the next check shows that nothing was created in the
    // folder behind the link.
    EXPECT_FALSE(OpenMmapFile((linked_dir + "/p.mmap2").c_str(), kCap, mf));
    EXPECT_EQ(Size(outside_dir + "/p.mmap2"), -1);

    // Neither link let the mapping's resizing or writing reach the victim.
    EXPECT_EQ(vorn::testing::readFile(victim), "precious");
    EXPECT_FALSE(IsMmapFileOpenSucc(mf));
}

// Root's buffer file in a user's folder: a file the user planted before the
// start (with a block the user made up) is not taken, and the fresh one is
// root's alone, so the user can neither write nor cut what root maps.
TEST_F(MmapFileTest, AnotherUsersFileIsNotMappedAndTheFreshOneIsOutOfTheirReach) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    ASSERT_EQ(chmod(vorn::testing::root().c_str(), 0755), 0);  // the user reaches the folder
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    // Exactly the wanted size and with a valid start byte, so neither size nor content gives it
    // away; the owner does.
    std::string planted(kCap, '\0');
    planted[0] = 0x08;  // a made-up leftover block
    planted[5] = 20;
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(planted.data(), 1, planted.size(), f);
        fclose(f);
    }
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    MmapFile mf;
    ASSERT_TRUE(OpenMmapFile(path.c_str(), kCap, mf));
    EXPECT_EQ(static_cast<char*>(mf.data)[0], 0);  // nothing of the planted file
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The child becomes the other user for good, which the test process itself could not undo.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Each
        // exit code names the step that failed. _exit skips the exit handlers and the stdio
        // buffers copied from the parent.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        struct stat seen;
        // Shows that the user can reach the path, so the refusals below come from the file's own
        // mode and not from a closed folder.
        if (stat(path.c_str(), &seen) != 0) _exit(13);
        if (open(path.c_str(), O_WRONLY) >= 0) _exit(11);
        if (truncate(path.c_str(), 0) == 0) _exit(12);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Had the child managed to cut the file, this write would raise SIGBUS.
    static_cast<char*>(mf.data)[kCap - 1] = 1;  // still mapped whole
    CloseMmapFile(mf);
}

}  // namespace

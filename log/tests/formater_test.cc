/*
 * Runs log_formater over a zeroed buffer of a chosen size and compares what it wrote with the
 * exact expected text. Format makes the call and returns the written bytes, while the fixture
 * supplies one filled record under a fixed time zone, so the printed time does not depend on the
 * machine. The tests then vary the record, the body or the room.
 */
#include "log/src/formater.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

namespace {

std::string Format(const XLoggerInfo* info, const char* body, size_t room = 16384) {
    std::vector<char> mem(room, 0);
    PtrBuffer buf(mem.data(), 0, mem.size());
    log_formater(info, body, buf);
    return std::string(mem.data(), buf.Length());
}

class FormaterTest : public ::testing::Test {
protected:
    // TZ is shared by the whole process, so TearDown puts it back, and tzset must follow each
    // change. had_tz_ tells an empty TZ from one that was not set.
    void SetUp() override {
        const char* tz = getenv("TZ");
        saved_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC-8", 1);  // POSIX spelling of UTC+8
        tzset();
        info_ = XLoggerInfo{};
        info_.level = LevelInfo;
        info_.tag = "VornRoute";
        info_.filename = "/src/app/main";
        info_.func_name = "int RunMain(int)";
        info_.line = 321;
        // 2019-10-21 09:36:34.123 at UTC+8.
        info_.timeval.tv_sec = 1571621794;
        info_.timeval.tv_usec = 123456;
        info_.pid = 417;
        info_.tid = 5;
        info_.maintid = 5;
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    XLoggerInfo info_;
    std::string saved_tz_;
    bool had_tz_ = false;
};

TEST_F(FormaterTest, LinesWithAndWithoutRecord) {
    EXPECT_EQ(Format(&info_, "body"),
              "[I][2019-10-21 +8.0 09:36:34.123][417, 5*][VornRoute][main, RunMain, 321][body\n");
    EXPECT_EQ(Format(nullptr, "bare"), "bare\n");
    EXPECT_EQ(Format(nullptr, "ends\n"), "ends\n");  // no second line break

    XLoggerInfo other = info_;
    other.tid = 6;  // not the main thread
    other.tag = nullptr;
    other.timeval.tv_sec = 0;  // no time set
    other.level = LevelWarn;
    EXPECT_EQ(Format(&other, "x"), "[W][][417, 6][][main, RunMain, 321][x\n");

    EXPECT_EQ(
        Format(&info_, nullptr),
        "[F][2019-10-21 +8.0 09:36:34.123][417, 5*][VornRoute][main, RunMain, 321][error!! NULL==_logbody\n");
}

TEST_F(FormaterTest, RoomDecidesWhatIsWritten) {
    // 5120 bytes of room or less: a notice counting the lost line.
    EXPECT_EQ(Format(&info_, "lost", 5120), "[F]log_size <= 5*1024, err(1, 4)\n");
    EXPECT_EQ(Format(&info_, "lost", 100), "");  // not even the notice fits
    // The silent call before this one did not advance the count, so the notice says 2, not 3.
    EXPECT_EQ(Format(&info_, "lost", 5120), "[F]log_size <= 5*1024, err(2, 4)\n");
    // A long body is cut so that 130 bytes stay free.
    std::string body(20000, 'b');
    std::string line = Format(&info_, body.c_str(), 6000);
    // The body stops at 5870 bytes and the line break comes after it, 5871 in all.
    EXPECT_EQ(line.size(), 6000u - 130 + 1);
    EXPECT_EQ(line.back(), '\n');
}

}  // namespace

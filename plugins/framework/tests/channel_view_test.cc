// The channel view against the libTessel peer tool in another process.

#include "host_fixture.h"

namespace framework_test {
namespace {

TEST_F(HostTest, FrameSizeAndMouseReachThePeer) {
    const PP_Instance instance = createTestView("peer-1");
    // Before the peer exists: the channel opens, 'frsi' and 'mous' are lost.
    resize(instance, 0, 0, 100, 100, 2.0f);
    plugin_host::InputEventSpec down;
    down.type = PP_INPUTEVENT_TYPE_MOUSEDOWN;
    down.button = PP_INPUTEVENT_MOUSEBUTTON_LEFT;
    down.position = {1, 1};
    host->sendInput(instance, down);

    connectPeer("peer-1");
    resize(instance, 0, 0, 320, 240, 2.0f);
    const double size[2] = {640.0, 480.0};
    EXPECT_EQ(peer->waitForPrefix("RECV"), receivedHexLine("frsi", size, sizeof size));

    down.position = {5, 7};
    down.movement = {-1, 3};
    host->sendInput(instance, down);
    uint8_t mous[48] = {};
    const double fields[5] = {10, 14, -2, 6, 0};
    std::memcpy(mous + 8, fields, sizeof fields);
    EXPECT_EQ(peer->waitForPrefix("RECV"), receivedHexLine("mous", mous, sizeof mous));
    // Nothing of what was sent before the connection arrives late.
    peer->send("QUIT");
    peer->wait();
    size_t received = 0;
    for (const std::string& line : peer->lines()) received += line.compare(0, 4, "RECV") == 0;
    EXPECT_EQ(received, 2u);
}

// The 'fram' validation table, each message sent by the peer tool.
TEST_F(HostTest, FrameValidationTable) {
    const PP_Instance instance = createTestView("peer-2");
    resize(instance, 0, 0, 8, 8);
    connectPeer("peer-2");
    const std::vector<uint8_t> px4(4, 0x80), px3(3, 0x80), px6(6, 0x40), px5(5, 0x40), px11(11, 0x40);
    std::vector<uint8_t> longer = framePayload(0, 4, 1, 1, px4);
    longer.push_back(0);
    const struct {
        const char* what;
        const char* type;
        std::vector<uint8_t> payload;
        bool taken;
    } cases[] = {
        {"1x1 RGBA, 4 bytes", "fram", framePayload(0, 4, 1, 1, px4), true},
        {"1x1 RGBA, 3 bytes", "fram", framePayload(0, 3, 1, 1, px3), false},
        {"2x2 I420, 6 bytes", "fram", framePayload(2, 6, 2, 2, px6), true},
        {"2x2 I420, 5 bytes", "fram", framePayload(2, 5, 2, 2, px5), false},
        {"3x3 I420, 11 bytes", "fram", framePayload(2, 11, 3, 3, px11), true},
        {"one byte longer", "fram", longer, false},
        {"size 0xFFFFFFF0", "fram", framePayload(0, 0xFFFFFFF0u, 1, 1, px4), false},
        {"width 0", "fram", framePayload(0, 4, 0, 1, px4), false},
        {"height -1", "fram", framePayload(0, 4, 1, -1, px4), false},
        {"2x2 BGRA, 15 bytes", "fram", framePayload(1, 15, 2, 2, std::vector<uint8_t>(15)), false},
        {"format 7 drawn as RGBA", "fram", framePayload(7, 4, 1, 1, px4), true},
        {"shorter than a header", "fram", std::vector<uint8_t>(10), false},
        {"another type", "frsi", framePayload(0, 4, 1, 1, px4), false},
    };
    for (const auto& c : cases) ASSERT_TRUE(peer->send(sendHexCommand(c.type, c.payload)));
    for (const auto& c : cases) ASSERT_TRUE(waitEvent("handleData")) << c.what;
    const std::vector<std::string> handled = seenWith("handleData");
    ASSERT_EQ(handled.size(), std::size(cases));
    for (size_t i = 0; i < handled.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_NE(handled[i].find(std::string(" len=") + std::to_string(c.payload.size()) + " "),
                  std::string::npos)
            << c.what << ": " << handled[i];
        EXPECT_NE(handled[i].find(c.taken ? "taken" : "dropped"), std::string::npos)
            << c.what << ": " << handled[i];
    }
    // The newest taken frame is on the screen: 0x80 grey filling the view.
    ASSERT_TRUE(host->runUntil([&] { return host->framesShown(instance) >= 1; }, std::chrono::seconds(20)));
    host->drain();
    EXPECT_GE(host->lastFrame(instance).at(4, 4)[3], 0x80);
}

// Headers whose byte counts overflow any width: each is dropped, the host
// lives on, the screen keeps its frame and the next frame is drawn.
TEST_F(HostTest, HostileFrameHeaders) {
    const PP_Instance instance = createTestView("peer-4");
    resize(instance, 0, 0, 8, 8);
    connectPeer("peer-4");
    const uint8_t green[4] = {0, 255, 0, 255}, blue[4] = {0, 0, 255, 255};
    ASSERT_TRUE(peer->send(sendHexCommand("fram", framePayload(0, 4, 1, 1, {green, green + 4}))));
    ASSERT_TRUE(waitEvent("handleData"));
    ASSERT_TRUE(host->runUntil([&] { return host->framesShown(instance) >= 1; }, std::chrono::seconds(20)));
    host->drain();
    const uint64_t shown = host->framesShown(instance);

    constexpr int32_t kMax = 0x7FFFFFFF, kMin = -0x7FFFFFFF - 1;
    const std::vector<uint8_t> px4(4, 0x80), px16(16, 0x80);
    const struct {
        const char* what;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"RGBA 0x7FFFFFFF squared in 4 bytes (w * h * 4 wraps 64 bits)", framePayload(0, 4, kMax, kMax, px4)},
        {"BGRA 0x7FFFFFFF squared in 4 bytes", framePayload(1, 4, kMax, kMax, px4)},
        {"format -1 0x7FFFFFFF squared in 4 bytes", framePayload(-1, 4, kMax, kMax, px4)},
        {"I420 0x7FFFFFFF squared in 4 bytes", framePayload(2, 4, kMax, kMax, px4)},
        {"RGBA 0x40000000 x 0x40000000 in 16 bytes", framePayload(0, 16, 0x40000000, 0x40000000, px16)},
        {"RGBA 0x7FFFFFFF x 1 in 16 bytes", framePayload(0, 16, kMax, 1, px16)},
        {"I420 0x7FFFFFFF x 2 in 16 bytes", framePayload(2, 16, kMax, 2, px16)},
        {"width -2^31", framePayload(0, 4, kMin, 1, px4)},
        {"height -2^31", framePayload(2, 4, 2, kMin, px4)},
        {"size 0xFFFFFFFF in 20 bytes", framePayload(0, 0xFFFFFFFFu, 1, 1, px4)},
    };
    for (const auto& c : cases) ASSERT_TRUE(peer->send(sendHexCommand("fram", c.payload))) << c.what;
    for (const auto& c : cases) ASSERT_TRUE(waitEvent("handleData")) << c.what;
    const std::vector<std::string> handled = seenWith("handleData");
    ASSERT_EQ(handled.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NE(handled[i + 1].find("dropped"), std::string::npos)
            << cases[i].what << ": " << handled[i + 1];
    host->drain();
    EXPECT_EQ(host->framesShown(instance), shown);
    EXPECT_EQ(host->lastFrame(instance).at(4, 4)[1], 255);

    ASSERT_TRUE(peer->send(sendHexCommand("fram", framePayload(0, 4, 1, 1, {blue, blue + 4}))));
    ASSERT_TRUE(
        host->runUntil([&] { return host->framesShown(instance) > shown; }, std::chrono::seconds(20)));
    host->drain();
    EXPECT_EQ(host->lastFrame(instance).at(4, 4)[2], 255);
}

// A frame for a view that no longer runs posts nothing: the reference taken
// for the post is dropped at once.
TEST_F(HostTest, RefusedPostReleasesTheView) {
    const PP_Instance instance = createTestView("peer-3");
    resize(instance, 0, 0, 8, 8);
    connectPeer("peer-3");
    ASSERT_TRUE(stop(instance));
    const std::vector<uint8_t> frame = framePayload(0, 4, 1, 1, std::vector<uint8_t>(4, 0x20));
    peer->send(sendHexCommand("fram", frame));
    ASSERT_TRUE(waitEvent("handleData"));
    EXPECT_EQ(viewRefs(instance), 1);
    host->drain();
    EXPECT_EQ(host->framesShown(instance), 0u);
    host->destroyInstance(instance);
    EXPECT_EQ(countSeen("destructor"), 1u);
}

}  // namespace
}  // namespace framework_test

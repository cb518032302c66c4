// The three media views, each loaded alone in the plug-in host, with the
// libTessel peer tool as the meeting side in another process.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plugin_host/PluginHost.h"
#include "testing/peer_messages.h"
#include "testing/peer_process.h"
#include "testing/test_root.h"

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

const char kPhoneMime[] = "application/x-ppapi-kvexvorniPhone";
const char kVideoMime[] = "application/x-ppapi-kvexvornvideo";
const char kDesktopMime[] = "application/x-ppapi-kvexvorndesktop";

template <typename T, size_t N>
std::string recvLine(const std::string& type, const T (&payload)[N]) {
    return vorn::testing::receivedHexLine(type, payload, sizeof payload);
}

// A 'fram' message: the 16-byte header and the pixels.
std::string frameCommand(int32_t format, int32_t width, int32_t height, const std::vector<uint8_t>& pixels) {
    return vorn::testing::sendHexCommand(
        "fram",
        vorn::testing::framePayload(format, static_cast<uint32_t>(pixels.size()), width, height, pixels));
}

// An I420 frame of one colour.
std::string i420Command(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    const size_t luma = static_cast<size_t>(width) * height,
                 chroma = static_cast<size_t>(width / 2) * (height / 2);
    std::vector<uint8_t> planes(luma, y);
    planes.insert(planes.end(), chroma, u);
    planes.insert(planes.end(), chroma, v);
    return frameCommand(2, width, height, planes);
}

// Red (Y 81, U 90, V 240 in video range) reads back as about (255, 0, 0).
const char kRed[] = "red";

std::string colourName(const uint8_t* px) {
    const auto high = [](uint8_t c) { return c >= 200; };
    const auto low = [](uint8_t c) { return c <= 60; };
    if (high(px[0]) && high(px[1]) && high(px[2])) return "white";
    if (high(px[0]) && low(px[1]) && low(px[2])) return kRed;
    if (low(px[0]) && high(px[1]) && low(px[2])) return "green";
    if (low(px[0]) && low(px[1]) && high(px[2])) return "blue";
    return "rgb(" + std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]) + ")";
}

class MediaViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = vorn::testing::useTestHome();
        channels = vorn::testing::usePrivateChannelFolder();
    }
    void TearDown() override {
        peer.reset();
        host.reset();
    }

    // A fresh host with the bundle <name>.plugin of the build's PlugIns folder.
    void load(const std::string& name) {
        peer.reset();
        host.reset();
        host = std::make_unique<plugin_host::PluginHost>();
        std::string error;
        ASSERT_TRUE(host->load(std::string(VORN_PLUGINS_BUILD_DIR) + "/" + name + ".plugin", error)) << error;
    }
    PP_Instance create(const Attributes& attributes) {
        const PP_Instance instance = host->createInstance(attributes);
        EXPECT_NE(instance, 0);
        return instance;
    }
    void resize(PP_Instance instance, int x, int y, int w, int h, float scale = 1.0f) {
        host->changeView(instance, PP_Rect{{x, y}, {w, h}}, scale);
    }

    // The peer tool on `channel` for the element `id`, connected.
    void connectPeer(const std::string& channel, const std::string& id) {
        peer = std::make_unique<vorn::testing::PeerProcess>(
            std::vector<std::string>{VORN_TESSEL_PEER, channel, id},
            std::vector<std::string>{"TESSEL_RUNTIME_DIR=" + channels});
        ASSERT_TRUE(peer->started());
        ASSERT_FALSE(peer->waitForPrefix("CONNECTED").empty());
    }
    // Sends a frame from the peer and runs the host until it is on the screen.
    bool showFrame(PP_Instance instance, const std::string& command) {
        const uint64_t before = host->framesShown(instance);
        if (!peer->send(command)) return false;
        return host->runUntil([&] { return host->framesShown(instance) > before; },
                              std::chrono::seconds(20)) &&
               host->drain();
    }
    // Runs the host until the peer received a message: its RECV line.
    std::string nextMessage() {
        std::string line;
        host->runUntil(
            [&] {
                line = peer->waitForPrefix("RECV", std::chrono::milliseconds(2));
                return !line.empty();
            },
            std::chrono::seconds(20));
        return line;
    }
    std::string colourAt(PP_Instance instance, int x, int y) {
        const plugin_host::Frame frame = host->lastFrame(instance);
        if (x >= frame.width || y >= frame.height) return "no frame";
        return colourName(frame.at(x, y));
    }

    // Everything the bundle's plug-in log files hold, and their names.
    std::string logText(const std::string& bundle, std::vector<std::string>* names = nullptr) {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(home + "/Library/Logs/Fenwrel", ec)) {
            const std::string name = entry.path().filename().string();
            if (names != nullptr) names->push_back(name);
            if (name.rfind(bundle + "_", 0) == 0) all += vorn::testing::readFile(entry.path().string());
        }
        return all;
    }
    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    std::string home, channels;
    std::unique_ptr<plugin_host::PluginHost> host;
    std::unique_ptr<vorn::testing::PeerProcess> peer;
};

TEST_F(MediaViewTest, PhoneViewReportsFrameChangesAndTheFirstFrameDrawnAfterThem) {
    load("VornIPhoneView");
    const PP_Instance instance = create({{"type", kPhoneMime}, {"id", "phone-1"}});
    // The first size opens the channel; its 'ipfm' is lost but counted.
    resize(instance, 0, 0, 10, 10);
    connectPeer("IPhone", "phone-1");
    const int32_t drawn[1] = {1};
    ASSERT_TRUE(showFrame(instance, i420Command(4, 4, 81, 90, 240)));
    EXPECT_EQ(nextMessage(), recvLine("vwst", drawn));
    EXPECT_EQ(colourAt(instance, 5, 5), kRed);

    // Two size changes before the redraw reached the screen: two 'ipfm' in
    // page units, then one 'vwst' for the drawn frame; the second drawn frame
    // (the newest waiting one) sends nothing.
    resize(instance, 10, 20, 300, 200, 2.0f);
    resize(instance, 10, 20, 150, 100, 2.0f);
    const double size1[2] = {600, 400}, size2[2] = {300, 200};
    const int32_t place1[4] = {10, 20, 300, 200}, place2[4] = {10, 20, 150, 100};
    EXPECT_EQ(nextMessage(), recvLine("frsi", size1));
    EXPECT_EQ(nextMessage(), recvLine("ipfm", place1));
    EXPECT_EQ(nextMessage(), recvLine("frsi", size2));
    EXPECT_EQ(nextMessage(), recvLine("ipfm", place2));
    EXPECT_EQ(nextMessage(), recvLine("vwst", drawn));
    ASSERT_TRUE(host->drain());
    // A frame from the peer with no size change since: nothing is sent; the
    // next message is the next size change's.
    ASSERT_TRUE(showFrame(instance, i420Command(4, 4, 81, 90, 240)));
    resize(instance, 10, 20, 300, 200, 2.0f);
    EXPECT_EQ(nextMessage(), recvLine("frsi", size1));
    EXPECT_EQ(nextMessage(), recvLine("ipfm", place1));
    EXPECT_EQ(nextMessage(), recvLine("vwst", drawn));
    ASSERT_TRUE(host->drain());

    // Records at info: the constructor, each status sent, and the count 0 of
    // the two frames that sent nothing; the debug record of the count is not
    // written.
    const std::string log = logText("VornIPhoneView");
    EXPECT_EQ(count(log, "IPhonePluginView::IPhonePluginView() setChannelName  testnotification"), 1u);
    EXPECT_EQ(count(log, "IPhonePluginView::sendViewStatus nStatus  =1"), 3u);
    EXPECT_EQ(count(log, "IPhonePluginView::completeFinishDisplaying() m_nCount  =0"), 2u);
    EXPECT_EQ(count(log, "m_nCount  =1"), 0u);
    EXPECT_EQ(count(log, "m_nCount  =2"), 0u);
}

// A device scale that divides nothing leaves the sizes as the host gave them
// (a NaN size is 0): never an infinity made an integer.
TEST_F(MediaViewTest, PhoneViewSizesUnderAScaleThatIsNoScale) {
    load("VornIPhoneView");
    const PP_Instance instance = create({{"type", kPhoneMime}, {"id", "phone-2"}});
    resize(instance, 0, 0, 10, 10);
    connectPeer("IPhone", "phone-2");
    ASSERT_TRUE(showFrame(instance, i420Command(4, 4, 81, 90, 240)));
    ASSERT_NE(nextMessage().find("'vwst'"), std::string::npos);
    const struct {
        float scale;
        int32_t place[4];
    } cases[] = {
        {0.0f, {10, 20, 0, 0}},
        {std::numeric_limits<float>::quiet_NaN(), {10, 20, 0, 0}},
        {-2.0f, {10, 20, -600, -400}},
        {1.5f, {10, 20, 300, 200}},
    };
    for (const auto& c : cases) {
        resize(instance, 10, 20, 300, 200, c.scale);
        std::string line;
        do line = nextMessage();
        while (!line.empty() && line.find("'ipfm'") == std::string::npos);
        EXPECT_EQ(line, recvLine("ipfm", c.place)) << "scale " << c.scale;
        ASSERT_TRUE(host->drain());
    }
}

// The "scalemode" attribute read as a decimal number, shown by where a 40 x 20
// frame of four stripes (red, green, blue, white) lands in a 100 x 100 view:
// filled, with white bars above and below, cropped to the middle stripes, or
// at its own size in the middle.
TEST_F(MediaViewTest, VideoViewStretchModeFromItsScaleModeText) {
    std::vector<uint8_t> stripes(40 * 20 * 4);
    const uint8_t colours[4][4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) std::memcpy(&stripes[(y * 40 + x) * 4], colours[x / 10], 4);
    const std::string frame = frameCommand(0, 40, 20, stripes);

    const struct {
        const char* text;  // null: no attribute
        const char* left;  // the colour at (12, 50)
        const char* top;   // the colour at (60, 10)
    } cases[] = {
        {"2", "green", "blue"},        // cropped
        {"1x", kRed, "white"},         // bars
        {"9", kRed, "blue"},           // no such mode: filled
        {"", kRed, "blue"},            // no digits: 0
        {nullptr, kRed, "blue"},       // no attribute: filled
        {" -1", kRed, "blue"},         // a sign after blanks
        {"4294967298", kRed, "blue"},  // beyond int32: no wrap to 2
        {"%n%s%x", kRed, "blue"},      // text, never a format
    };
    // All elements at once, each with its own peer.
    load("VornVideoView");
    std::vector<PP_Instance> instances;
    std::vector<std::unique_ptr<vorn::testing::PeerProcess>> peers;
    for (const auto& c : cases) {
        const std::string id = "video-" + std::to_string(instances.size());
        Attributes attributes = {{"type", kVideoMime}, {"id", id}};
        if (c.text != nullptr) attributes.push_back({"scalemode", c.text});
        instances.push_back(create(attributes));
        resize(instances.back(), 0, 0, 100, 100);
        peers.push_back(std::make_unique<vorn::testing::PeerProcess>(
            std::vector<std::string>{VORN_TESSEL_PEER, "Video", id},
            std::vector<std::string>{"TESSEL_RUNTIME_DIR=" + channels}));
    }
    for (auto& p : peers) ASSERT_FALSE(p->waitForPrefix("CONNECTED").empty());
    for (auto& p : peers) ASSERT_TRUE(p->send(frame));
    ASSERT_TRUE(host->runUntil(
        [&] {
            for (PP_Instance instance : instances)
                if (host->framesShown(instance) == 0) return false;
            return true;
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(host->drain());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string what = c.text != nullptr ? "\"" + std::string(c.text) + "\"" : "missing";
        EXPECT_EQ(colourAt(instances[i], 12, 50), c.left) << what;
        EXPECT_EQ(colourAt(instances[i], 60, 10), c.top) << what;
    }
    const std::string log = logText("VornVideoView");
    EXPECT_EQ(count(log, "onWindowLoad scale mode "), 7u);
    EXPECT_EQ(count(log, "onWindowLoad scale mode 1x"), 1u);
    EXPECT_EQ(count(log, "onWindowLoad scale mode %n%s%x"), 1u);
}

TEST_F(MediaViewTest, DesktopViewDrawsEachFrameInItsOwnFormat) {
    load("VornDesktopView");
    const PP_Instance instance = create({{"type", kDesktopMime}, {"id", "desktop-1"}});
    resize(instance, 0, 0, 8, 8);
    connectPeer("Desktop", "desktop-1");
    // BGRA: blue, green, red, alpha in memory.
    ASSERT_TRUE(showFrame(instance, frameCommand(1, 2, 2,
                                                 {0xF0, 0x20, 0x10, 0xFF, 0xF0, 0x20, 0x10, 0xFF, 0xF0, 0x20,
                                                  0x10, 0xFF, 0xF0, 0x20, 0x10, 0xFF})));
    EXPECT_EQ(colourAt(instance, 4, 4), "blue");
    // I420, whatever the constructor said.
    ASSERT_TRUE(showFrame(instance, i420Command(4, 4, 81, 90, 240)));
    EXPECT_EQ(colourAt(instance, 4, 4), kRed);
    host->destroyInstance(instance);
    EXPECT_EQ(count(logText("VornDesktopView"), "DesktopPluginView::DesktopPluginView() setChannelName"), 1u);
}

// Each bundle makes a view only for its own type (a view is what makes the
// element's 3D context), and names its log after itself.
TEST_F(MediaViewTest, EachBundleAnswersOnlyItsOwnType) {
    const struct {
        const char* bundle;
        const char* mime;
    } bundles[] = {
        {"VornIPhoneView", kPhoneMime}, {"VornVideoView", kVideoMime}, {"VornDesktopView", kDesktopMime}};
    const char* types[] = {kPhoneMime, kVideoMime, kDesktopMime, "application/x-ppapi-kvexvornvideo2",
                           "application/x-ppapi-vorntest"};
    for (const auto& b : bundles) {
        load(b.bundle);
        for (const char* type : types) {
            const PP_Instance instance = create({{"type", type}});
            resize(instance, 0, 0, 10, 10);
            size_t contexts = 0;
            for (const auto& r : host->resourcesOf(instance)) contexts += r.kind == "Graphics3D";
            EXPECT_EQ(contexts, std::string(type) == b.mime ? 1u : 0u) << b.bundle << " for " << type;
            host->destroyInstance(instance);
        }
        std::vector<std::string> names;
        EXPECT_NE(logText(b.bundle, &names).find("Zoze PluginView Constructor"), std::string::npos)
            << b.bundle;
        for (const std::string& name : names)
            EXPECT_TRUE(name.rfind("VornIPhoneView_", 0) == 0 || name.rfind("VornVideoView_", 0) == 0 ||
                        name.rfind("VornDesktopView_", 0) == 0)
                << name;
    }
}

}  // namespace

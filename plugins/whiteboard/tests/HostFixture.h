#pragma once

// The whiteboard bundle in a plug-in host of the test process, with the
// libTessel peer tool in another process as the meeting side.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host/PluginHost.h"
#include "testing/peer_messages.h"
#include "testing/peer_process.h"
#include "testing/test_root.h"

namespace whiteboard_test {

using Bytes = std::vector<uint8_t>;

using vorn::testing::hexOf;

// Little-endian fields appended one after another.
struct Payload {
    Bytes bytes;
    Payload& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Payload& u16(uint16_t v) { return raw(&v, 2); }
    Payload& u32(uint32_t v) { return raw(&v, 4); }
    Payload& i32(int32_t v) { return raw(&v, 4); }
    Payload& f64(double v) { return raw(&v, 8); }
    Payload& f32(float v) { return raw(&v, 4); }
    Payload& text(const std::string& s) { return raw(s.data(), s.size()); }
    Payload& zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    Payload& raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    // The payload with its last byte cut, or one zero byte more.
    Bytes shorter() const { return Bytes(bytes.begin(), bytes.end() - 1); }
    Bytes longer() const {
        Bytes b = bytes;
        b.push_back(0);
        return b;
    }
};

class WhiteboardHostTest : public ::testing::Test {
protected:
    static constexpr const char* kMime = "application/x-ppapi-kvexvornwhiteboard";
    static constexpr std::chrono::seconds kBound{20};  // for any awaited event

    void SetUp() override {
        home = vorn::testing::useTestHome();
        channels = vorn::testing::usePrivateChannelFolder();
        host = std::make_unique<plugin_host::PluginHost>();
        std::string error;
        ASSERT_TRUE(host->load(VORN_WHITEBOARD_BUNDLE, error)) << error;
    }
    void TearDown() override {
        if (peer) {
            peer->send("QUIT");
            peer->wait();
        }
        peer.reset();
        host.reset();
    }

    // An element of size w x h (device scale 1) and the peer connected to it.
    void open(const std::string& id, int w, int h) {
        instance = host->createInstance({{"type", kMime}, {"id", id}});
        ASSERT_NE(instance, 0);
        host->changeView(instance, PP_Rect{{0, 0}, {w, h}}, 1.0f);
        peer = std::make_unique<vorn::testing::PeerProcess>(
            std::vector<std::string>{VORN_TESSEL_PEER, "Whiteboard", id},
            std::vector<std::string>{"TESSEL_RUNTIME_DIR=" + channels});
        ASSERT_TRUE(peer->started());
        ASSERT_FALSE(peer->waitForPrefix("CONNECTED").empty());
        // The view's side is connected once the 'frsi' of a resize arrives.
        // drain returns at once when nothing is queued: the bound is a time.
        const auto end = std::chrono::steady_clock::now() + kBound;
        for (int i = 0; received("frsi").empty() && std::chrono::steady_clock::now() < end; ++i) {
            host->changeView(instance, PP_Rect{{0, 0}, {w, h + 1 + i % 2}}, 1.0f);
            host->drain(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        host->changeView(instance, PP_Rect{{0, 0}, {w, h}}, 1.0f);
        host->drain();
        ASSERT_FALSE(received("frsi").empty());
    }

    void send(const char* type, const Bytes& payload) {
        ASSERT_TRUE(peer->send(vorn::testing::sendHexCommand(type, payload)));
    }

    // Every command sent so far has been handled, and what it showed is on
    // the host's screen: an allowed erase of an id no page holds answers
    // with 'delg' on the channel thread, after the commands before it.
    void barrier() {
        const uint32_t marker = 0xB0000000u + ++m_markers;
        send("rsdg", Payload().u32(marker).u32(0).u8(1).bytes);
        const Bytes answer = Payload().u32(0).u32(marker).zeros(20).bytes;
        const std::string expect = vorn::testing::receivedHexLine("delg", answer.data(), answer.size());
        const std::string line = peer->waitFor([&](const std::string& l) { return l == expect; });
        ASSERT_EQ(line, expect);
        host->drain();
    }

    // The payloads of the messages of `type` the peer received, leaving out barrier answers.
    std::vector<Bytes> received(const std::string& type) {
        std::vector<Bytes> out;
        const std::string prefix = "RECV type='" + type + "' ";
        for (const std::string& line : peer->lines()) {
            if (line.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string hex = line.substr(line.find("hex:") + 4);
            Bytes bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            if (type == "delg" && bytes.size() == 28 && bytes[7] == 0xB0) continue;
            out.push_back(bytes);
        }
        return out;
    }

    // Waits until the peer received at least n messages of `type`.
    std::vector<Bytes> await(const std::string& type, size_t n) {
        std::vector<Bytes> got = received(type);
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            host->drain(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // drain returns at once when idle
            got = received(type);
        }
        return got;
    }
    // Everything the main thread sent so far has reached the peer: the
    // 'frsi' of two resizes comes after it.
    void mainBarrier() {
        const size_t before = received("frsi").size();
        const plugin_host::Frame frame = host->lastFrame(instance);
        host->changeView(instance, PP_Rect{{0, 0}, {frame.width, frame.height + 1}}, 1.0f);
        host->changeView(instance, PP_Rect{{0, 0}, {frame.width, frame.height}}, 1.0f);
        ASSERT_GE(await("frsi", before + 2).size(), before + 2);
        host->drain();
    }

    // R G B A of the last frame, red in the top byte.
    uint32_t pixel(int x, int y) {
        const plugin_host::Frame frame = host->lastFrame(instance);
        if (frame.width == 0) return 0xDEADBEEF;
        const uint8_t* p = frame.at(x, y);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

    void mouse(PP_InputEvent_Type type, int x, int y, bool held = true) {
        plugin_host::InputEventSpec e;
        e.type = type;
        e.button = held ? PP_INPUTEVENT_MOUSEBUTTON_LEFT : PP_INPUTEVENT_MOUSEBUTTON_NONE;
        e.position = {x, y};
        host->sendInput(instance, e);
        host->drain();
    }
    // Press, drags through the points, release.
    void stroke(std::initializer_list<PP_Point> points) {
        bool first = true;
        PP_Point last{0, 0};
        for (PP_Point p : points) {
            mouse(first ? PP_INPUTEVENT_TYPE_MOUSEDOWN : PP_INPUTEVENT_TYPE_MOUSEMOVE, p.x, p.y);
            first = false;
            last = p;
        }
        mouse(PP_INPUTEVENT_TYPE_MOUSEUP, last.x, last.y);
    }

    std::string home, channels;
    std::unique_ptr<plugin_host::PluginHost> host;
    std::unique_ptr<vorn::testing::PeerProcess> peer;
    PP_Instance instance = 0;

private:
    uint32_t m_markers = 0;
};

// A GraphicRecord with its points as base64 text.
Payload GraphicRecordPayload(uint32_t page, uint32_t id, uint32_t owner, uint32_t rgba, uint8_t brush,
                             const std::vector<std::pair<float, float>>& points);

}  // namespace whiteboard_test

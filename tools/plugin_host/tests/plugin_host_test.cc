// The plug-in host program: its command line, and a frame sent by the
// libTessel peer tool from another process drawn by the test bundle and
// saved as PNG.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "CoreFoundation/CoreFoundation.h"
#include "quartz/ImageIO.h"
#include "testing/peer_process.h"
#include "testing/test_root.h"

namespace {

using vorn::testing::PeerProcess;

// The directory is a parameter because the host and the peer must be given the same one to find
// each other.
std::vector<std::string> environment(const std::string& channels) {
    return {"TESSEL_RUNTIME_DIR=" + channels, "HOME=" + vorn::testing::root()};
}

// Pins the exit statuses: 2 for a command line that cannot be used, including an unreadable
// script, 1 for a bundle that does not load, and 0 for help.
TEST(PluginHostProgram, BadArgumentsAndMissingBundles) {
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{"--bogus"}, 2},
        {{"--script"}, 2},
        {{"--script", "/nonexistent/script", VORN_TEST_BUNDLE}, 2},
        {{VORN_TEST_BUNDLE, "no-equals-sign"}, 2},
        {{"/nonexistent/Missing.plugin"}, 1},
        {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {VORN_PLUGIN_HOST};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        PeerProcess host(argv, environment(vorn::testing::makeDir("tessel")));
        ASSERT_TRUE(host.started());
        // Ends standard input, so a host that wrongly got as far as reading commands would exit
        // with another status instead of hanging the test.
        host.closeInput();
        EXPECT_EQ(host.wait(), c.status) << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

// Both script lines fail: "resize 10" lacks the height, and "fly" is no command. Either one is
// enough for status 1.
TEST(PluginHostProgram, ScriptFailuresGiveStatusOne) {
    const std::string script = vorn::testing::writeFile("bad.txt", "resize 10\nfly away\n");
    PeerProcess host(
        {VORN_PLUGIN_HOST, "--script", script, VORN_TEST_BUNDLE, "type=application/x-ppapi-vorntest"},
        environment(vorn::testing::makeDir("tessel")));
    EXPECT_EQ(host.wait(), 1);
}

TEST(PluginHostProgram, PeerFrameInSnapshot) {
    const std::string channels = vorn::testing::makeDir("tessel");
    chmod(channels.c_str(), 0700);
    PeerProcess host({VORN_PLUGIN_HOST, VORN_TEST_BUNDLE, "type=application/x-ppapi-vorntest", "id=e2e"},
                     environment(channels));
    ASSERT_TRUE(host.started());
    // 32 x 16 page units at scale 2.0 make 64 x 32 device pixels, the size expected in the
    // snapshot answer below.
    host.send("resize 32 16 2.0");
    PeerProcess peer({VORN_TESSEL_PEER, "Test", "e2e"}, {"TESSEL_RUNTIME_DIR=" + channels});
    // Both ends must report the connection before the frame is sent; otherwise it could go out
    // with nobody to receive it.
    ASSERT_FALSE(peer.waitForPrefix("CONNECTED").empty());
    ASSERT_FALSE(host.waitFor([](const std::string& l) {
                         return l.find("OnChannelConnected: Test") != std::string::npos;
                     })
                     .empty());
    // A 2 x 1 BGRA frame: blue on the left, red on the right.
    std::string hex =
        "01000000"
        "08000000"
        "02000000"
        "01000000"
        "ff0000ff"
        "0000ffff";
    // The last two groups are the pixels in B G R A order: ff0000ff is blue 255 with alpha 255,
    // and 0000ffff is red 255 with alpha 255.
    peer.send("SENDHEX 'fram' " + hex);
    host.send("wait frames 1");
    // One frame, or two when it came in while the first size change was still
    // making the context (that change draws it too).
    const std::string frames = host.waitForPrefix("frames");
    EXPECT_TRUE(frames == "frames 1" || frames == "frames 2") << frames;
    const std::string png = vorn::testing::root() + "/out.png";
    host.send("snapshot " + png);
    EXPECT_EQ(host.waitForPrefix("snapshot"), "snapshot " + png + " 64x32");
    // The "data: 5" line is the plug-in's reaction to the message; the runner prints nothing of
    // its own for a message that succeeds.
    host.send("message {\"method\":\"x\",\"data\":5}");
    EXPECT_EQ(host.waitForPrefix("data:"), "data: 5");
    host.send("key 37");
    // The prefix tells the two answers apart, since "not consumed" does not begin with "consumed".
    EXPECT_EQ(host.waitForPrefix("consumed"), "consumed");
    host.send("destroy");
    host.closeInput();
    // Status 0 also shows that no command sent above failed, because a single failure would have
    // made it 1.
    EXPECT_EQ(host.wait(), 0);

    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(png.data()), static_cast<CFIndex>(png.size()), false);
    CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
    // Stops here when the file could not be opened as an image, before the calls below use the
    // source.
    ASSERT_NE(source, nullptr);
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    ASSERT_EQ(CGImageGetWidth(image), 64u);
    CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
    const UInt8* p = CFDataGetBytePtr(data);  // B G R A
    // Returns {R, G, B} from the B G R A bytes, taking rows of 64 * 4 = 256 bytes without padding.
    // Pixel (8, 16) starts at (16 * 64 + 8) * 4 = 4128.
    auto pixel = [&](int x, int y) {
        const UInt8* q = p + (y * 64 + x) * 4;
        return std::vector<int>{q[2], q[1], q[0]};
    };
    // The two source pixels fill the 64-pixel width, so blue and red meet near x = 32. Columns 8
    // and 56 lie well away from that seam, where scaling might blend the colours, and row 16 is
    // mid-height.
    EXPECT_EQ(pixel(8, 16), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(pixel(56, 16), (std::vector<int>{255, 0, 0}));
    // `p` points into `data`, so this release has to come after the pixel checks.
    CFRelease(data);
    CGImageRelease(image);
    CFRelease(source);
    CFRelease(url);
}

}  // namespace

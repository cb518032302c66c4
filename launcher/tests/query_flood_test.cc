// The real VornRoute under a query flood: a pop-up of its own origin and a
// data: frame in it each call cefQuery 1,500 times. The launcher stays
// responsive: its own page still reaches the agent, and SIGTERM quits it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "testing/child_process.h"
#include "testing/tessel_peer.h"
#include "testing/test_root.h"

using vorn::testing::ChildProcess;
using vorn::testing::receivedLine;
namespace fs = std::filesystem;

namespace {

// The launcher's first page: opens the flooding pop-up when the agent says
// "test.flood", answers "test.ping" with "pong".
const char kIndex[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>flood</title><script>
function setUp() {
  if (!window.VornSDK) { setTimeout(setUp, 10); return; }
  VornSDK.on('test.flood', function () { window.open('flood.htm', 'flood', 'popup,width=200,height=100'); });
  VornSDK.on('test.ping', function (arg) { VornSDK.send('pong$' + arg); });
  VornSDK.send('page.loaded$flood');
}
setUp();
</script></head><body>flood test</body></html>)";

// 1,500 queries of its own, each a text for the agent, and 1,500 from a
// data: frame, which has another origin and must be refused.
const char kFlood[] = R"(<!doctype html><html><body><script>
var n = 1500, answered = 0;
for (var i = 0; i < n; i++) {
  cefQuery({request: JSON.stringify({method: 'SendIpcMessage', text: 'flood$' + i}),
            onSuccess: function () { if (++answered === n) VornSDK.send('flood.done$' + answered); }});
}
addEventListener('message', function (e) { VornSDK.send('flood.refused$' + e.data); });
var frame = document.createElement('iframe');
frame.src = 'data:text/html,' + encodeURIComponent(
  '<script>var refused = 0; for (var i = 0; i < 1500; i++) cefQuery({request: "x",' +
  ' onFailure: function (code) { if (code === 403 && ++refused === 1500) parent.postMessage(refused, "*"); }});' +
  '</scr' + 'ipt>');
document.body.appendChild(frame);
</script></body></html>)";

TEST(QueryFlood, AfterFloodsFromAPopUpAndADataFrameTheOwnPageReachesTheAgentAndSigtermQuits) {
    const std::string root = vorn::testing::root();
    chmod(root.c_str(), 0755);
    const std::string bundle = root + "/Library/Application Support/Fenwrel/VornApp/VornRoute.app";
    fs::create_directories(fs::path(bundle).parent_path());
    fs::copy(VORN_ROUTE_BUNDLE, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::ofstream(bundle + "/Contents/Resources/index.htm", std::ios::trunc) << kIndex;
    std::ofstream(bundle + "/Contents/Resources/flood.htm") << kFlood;
    const std::string tessel = vorn::testing::makeDir("tessel");
    chmod(tessel.c_str(), 0700);
    const std::string home = vorn::testing::makeDir("home");
    const std::string feed = vorn::testing::writeFile("feed", "0x20002\n");
    const std::vector<std::string> env = {"HOME=" + home, "TESSEL_RUNTIME_DIR=" + tessel,
                                          "VORN_REACHABILITY_FEED=" + feed};
    setenv("TESSEL_RUNTIME_DIR", tessel.c_str(), 1);
    unsetenv("DISPLAY");

    ChildProcess agent, app;
    ASSERT_TRUE(agent.start({VORN_TESSEL_PEER_PATH, "daemon-and-premeeting", "01"}, env));
    ASSERT_TRUE(app.start({bundle + "/Contents/MacOS/VornRoute"}, env));
    ASSERT_TRUE(
        agent.waitForLine(receivedLine("premeeting-to-daemon$page.loaded$flood"), std::chrono::seconds(60)));

    agent.writeLine("SEND 0 daemon-to-premeeting$test.flood$go");
    ASSERT_TRUE(
        agent.waitForLine(receivedLine("premeeting-to-daemon$flood.done$1500"), std::chrono::seconds(60)));
    ASSERT_TRUE(
        agent.waitForLine(receivedLine("premeeting-to-daemon$flood.refused$1500"), std::chrono::seconds(60)));
    // Every text of the pop-up reached the agent, none of the data: frame's.
    int texts = 0;
    for (const std::string& line : agent.lines())
        texts += line.find("premeeting-to-daemon$flood$") != std::string::npos;
    EXPECT_EQ(texts, 1500);

    agent.writeLine("SEND 0 daemon-to-premeeting$test.ping$after");
    ASSERT_TRUE(agent.waitForLine(receivedLine("premeeting-to-daemon$pong$after")));
    app.signal(SIGTERM);
    ASSERT_TRUE(agent.waitForLine(receivedLine("premeeting-to-daemon$front.app.close")));
    const int status = app.waitExit(std::chrono::seconds(60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

/*
 * Runs the manager on scripted channels: the test decides whether they are connected and whether
 * sends and drains succeed, and the script records the frames that get through. A text given to
 * SendIpcMessage goes to the channel, or waits in the manager's queue while there is no
 * connection. The tests call OnChannelConnected themselves; it sends the queue and then the
 * application path. Channels are replaced by a keeper in the background, so a test calls
 * WaitForChannelKeeper before it relies on the channel in place. Several threads use the script,
 * so its fields are guarded by its lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "launcher/YbManager.h"
#include "support/recorders.h"

using namespace launchertest;
using ybclient::YbManager;

namespace {

class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        // With no minimum age, a new channel may replace the current one at once, so tests that
        // cause a rebuild do not have to wait for it.
        manager.SetChannelMinAge(std::chrono::milliseconds(0));
        // Texts handed to the recorder for sending come back into this manager, so they take the
        // same way through channel and queue as a page's texts.
        brindle.dispatch = [this](const std::string& text, bool toDaemon, bool wait) {
            manager.SendIpcMessage(text, toDaemon, wait);
        };
        manager.Initialize();
    }
    void TearDown() override { manager.UnInitialize(); }

    // Changes the three answers under one lock, so a sending thread never sees half of a change.
    // Arguments left out go back to true: set(true) also ends an earlier refusal.
    void set(bool connected, bool sendResult = true, bool drainResult = true) {
        std::lock_guard<std::mutex> lock(channels.lock);
        channels.connected = connected;
        channels.sendResult = sendResult;
        channels.drainResult = drainResult;
    }
    // Gives a copy, so the caller can compare it without the lock while other threads go on
    // sending.
    std::vector<std::string> frames() {
        std::lock_guard<std::mutex> lock(channels.lock);
        return channels.frames;
    }
    // Waits first, so that a rebuild already asked for is counted, and takes the lock only
    // afterwards, so it is not held while the keeper works.
    int made() {
        manager.WaitForChannelKeeper();
        std::lock_guard<std::mutex> lock(channels.lock);
        return channels.made;
    }

    LogCapture log;
    RecordingBrindle brindle;
    ChannelScript channels;
    FakeNotifier::Shared notifier;
    // Declared last: the manager refers to the recorder, the script and the notifier above, so it
    // is built after them and destroyed before them.
    YbManager manager{&brindle, recordingChannels(channels), fakeNotifiers(notifier)};
};

TEST_F(Manager, SendTable) {
    // The first four fields are the situation, the others the expected outcome. A return of true
    // means accepted, not delivered: without a connection a text sent without wait is queued and
    // gives true, while one sent with wait gives false and is not kept. A failed drain only adds a
    // log line; the call still returns true.
    struct SendCase {
        bool connected, wait, sendResult, drainResult;
        bool returns, sent, queued, rebuilt, drained;
        int reconnectLines;
        bool drainFailedLine;
    };
    // The unconnected rows stand last. The sixth leaves cmd6 in the queue, and a connected row
    // after it would send cmd6 along with its own text and count two frames instead of one.
    const SendCase cases[] = {
        // connected wait   send   drain   | returns sent  queued rebuilt drained reconnects drain-line
        {true, false, true, true, /**/ true, true, false, false, false, 0, false},
        {true, true, true, true, /**/ true, true, false, false, true, 0, false},
        {true, true, true, false, /**/ true, true, false, false, true, 0, true},
        // Refused while connected: dropped, and the call says so.
        {true, false, false, true, /**/ false, false, false, false, false, 0, false},
        {true, true, false, true, /**/ false, false, false, false, false, 0, false},
        {false, false, true, true, /**/ true, false, true, true, false, 2, false},
        {false, true, true, true, /**/ false, false, false, true, false, 1, false},
    };
    int index = 0;
    for (const SendCase& c : cases) {
        // The trace shows the row number from 0, but the command below uses the number after the
        // increment: row 0 sends cmd1, and the cmd2 looked for at the end is the second row, the
        // first with wait.
        SCOPED_TRACE(index++);
        // All rows share one manager and one log, so each is judged by the difference from these
        // counts. made() comes first because it also lets a rebuild from the row before finish.
        const int madeBefore = made();
        const size_t framesBefore = frames().size();
        const int drainsBefore = channels.drains;
        const size_t queuedBefore = manager.UnsentCount();
        const int reconnectsBefore = log.count("VornRoute", "Reconnect");
        const int drainLinesBefore =
            log.count("VornRoute", "send close premeeting session to VornDaemon failed.");
        set(c.connected, c.sendResult, c.drainResult);

        EXPECT_EQ(manager.SendIpcMessage("cmd" + std::to_string(index), true, c.wait), c.returns);

        EXPECT_EQ(frames().size() - framesBefore, c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(frames().back(), "premeeting-to-daemon$cmd" + std::to_string(index));
        }
        EXPECT_EQ(manager.UnsentCount() - queuedBefore, c.queued ? 1u : 0u);
        EXPECT_EQ(made() > madeBefore, c.rebuilt);
        EXPECT_EQ(channels.drains - drainsBefore, c.drained ? 1 : 0);
        EXPECT_EQ(log.count("VornRoute", "Reconnect") - reconnectsBefore, c.reconnectLines);
        EXPECT_EQ(
            log.count("VornRoute", "send close premeeting session to VornDaemon failed.") - drainLinesBefore,
            c.drainFailedLine ? 1 : 0);
    }
    EXPECT_TRUE(log.has("VornRoute", "SendIpcMessage waitIpcSend:true,data:premeeting-to-daemon$cmd2"));
    EXPECT_TRUE(log.has("VornRoute", "isRemoteConnected bSended:true"));
    EXPECT_TRUE(log.has("VornRoute", "SendIpcMessage bSended:false"));
    EXPECT_TRUE(log.has("VornRoute", "Reconnect:false"));
    for (unsigned type : channels.types) EXPECT_EQ(type, 0u);
}

TEST_F(Manager, QueuedTextsGoOutOldestFirstWithTheirRoutesBeforeTheApplicationPath) {
    set(false);
    manager.SendIpcMessage("first", true, false);
    manager.SendIpcMessage("second", false, false);
    // Only the first separator ends the route; those inside the text must pass through the queue
    // unchanged. The second argument chooses the route, which is kept with each queued text.
    manager.SendIpcMessage("third$with$separators", true, false);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(manager.UnsentCount(), 3u);

    set(true);
    manager.WaitForChannelKeeper();  // the channel that connects is the one in place
    // The queue goes out inside this call, so the frames can be compared right after it, without
    // another wait.
    manager.OnChannelConnected(nullptr, 321);
    EXPECT_EQ(frames(),
              (std::vector<std::string>{"premeeting-to-daemon$first", "premeeting-to-meeting$second",
                                        "premeeting-to-daemon$third$with$separators",
                                        "premeeting-to-daemon$app.front.path$" +
                                            std::string("/Applications/VornRoute.app/Contents/")}));
    EXPECT_EQ(manager.UnsentCount(), 0u);
    EXPECT_TRUE(log.has("VornRoute", "OnChannelConnected peer_pid:321"));
}

// The channel reports connected just before its OnChannelConnected runs: a
// page text sent in that moment goes behind the queued ones, not before them.
TEST_F(Manager, ATextSentAsTheChannelConnectsDoesNotOvertakeTheQueue) {
    set(false);
    manager.SendIpcMessage("old", true, false);
    // The failed send asked for a new channel. Letting the keeper finish means that the next send
    // meets a settled channel.
    manager.WaitForChannelKeeper();
    set(true);
    manager.WaitForChannelKeeper();
    // OnChannelConnected has not run yet, so it is this send that must empty the queue: "old" goes
    // out first, then "new".
    manager.SendIpcMessage("new", true, false);
    manager.SendIpcMessage("newer", false, false);
    EXPECT_EQ(frames(), (std::vector<std::string>{"premeeting-to-daemon$old", "premeeting-to-daemon$new",
                                                  "premeeting-to-meeting$newer"}));
    EXPECT_EQ(manager.UnsentCount(), 0u);
    // The three texts are already out, so this adds one frame, the application path, which makes
    // four.
    manager.OnChannelConnected(nullptr, 7);  // nothing left to send but the path
    EXPECT_EQ(frames().size(), 4u);
}

// A text the channel refuses while connected (longer than its maximum) is
// dropped with its log line, whether it is sent at once or from the queue;
// it never holds up the texts after it.
TEST_F(Manager, ATextRefusedWhileConnectedIsDroppedAndTheNextOnesGoOn) {
    {
        std::lock_guard<std::mutex> lock(channels.lock);
        channels.maxLength = 100;
    }
    const std::string big(100, 'x');
    // The size in the log is that of the whole frame: 21 bytes for "premeeting-to-daemon$" and 100
    // for the text make 121. The application path frame has 73 bytes and so passes the limit of
    // 100.
    const std::string dropped = "SendIpcMessage refused by the channel while connected, dropped: 121 bytes";
    EXPECT_FALSE(manager.SendIpcMessage(big, true, false));
    EXPECT_FALSE(manager.SendIpcMessage(big, true, true));
    EXPECT_EQ(log.count("VornRoute", dropped), 2);
    EXPECT_EQ(manager.UnsentCount(), 0u);
    EXPECT_TRUE(manager.SendIpcMessage("next", true, false));
    EXPECT_EQ(frames(), std::vector<std::string>{"premeeting-to-daemon$next"});

    set(false);
    manager.SendIpcMessage("a", true, false);
    // Without a connection there is no channel to refuse the text, so it is queued like the
    // others. Its length shows only when the queue is sent, which adds the third dropped line
    // checked below.
    manager.SendIpcMessage(big, true, false);
    manager.SendIpcMessage("b", true, false);
    EXPECT_EQ(manager.UnsentCount(), 3u);
    set(true);
    manager.WaitForChannelKeeper();
    manager.OnChannelConnected(nullptr, 5);
    EXPECT_EQ(frames(), (std::vector<std::string>{
                            "premeeting-to-daemon$next", "premeeting-to-daemon$a", "premeeting-to-daemon$b",
                            "premeeting-to-daemon$app.front.path$/Applications/VornRoute.app/Contents/"}));
    EXPECT_EQ(manager.UnsentCount(), 0u);
    EXPECT_EQ(log.count("VornRoute", dropped), 3);
    EXPECT_TRUE(manager.SendIpcMessage("after", true, false));
    EXPECT_EQ(frames().back(), "premeeting-to-daemon$after");
}

// A text sent while older ones wait for the channel that has just connected
// goes after them, with or without wait, and its log lines say it was queued
// rather than failed.
TEST_F(Manager, TextsWithOrWithoutWaitGoAfterTheQueuedOnes) {
    // Both rounds use the same manager, so frames and log lines are compared from the counts taken
    // at the start of the round.
    for (const bool wait : {false, true}) {
        SCOPED_TRACE(wait);
        const size_t before = frames().size();
        const int failedBefore = log.count("VornRoute", "SendIpcMessage bSended:false");
        const int behindBefore = log.count("VornRoute", "SendIpcMessage queued behind 1 unsent texts");
        set(false);
        manager.SendIpcMessage("old", true, false);  // not sent: queued, and logged as not sent
        manager.WaitForChannelKeeper();
        set(true);
        manager.WaitForChannelKeeper();
        EXPECT_TRUE(manager.SendIpcMessage("new", true, wait));
        const std::vector<std::string> sent = frames();
        EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
                  (std::vector<std::string>{"premeeting-to-daemon$old", "premeeting-to-daemon$new"}));
        // The one failed line belongs to "old". If "new" added another, the log would report a
        // text as failed that was in fact delivered.
        EXPECT_EQ(log.count("VornRoute", "SendIpcMessage bSended:false") - failedBefore, 1);
        // The line about queueing is written only for the send without wait.
        EXPECT_EQ(log.count("VornRoute", "SendIpcMessage queued behind 1 unsent texts") - behindBefore,
                  wait ? 0 : 1);
        EXPECT_EQ(manager.UnsentCount(), 0u);
    }
}

TEST_F(Manager, AResendThatFailsAgainIsQueuedAgain) {
    set(false);
    manager.SendIpcMessage("a", true, false);
    manager.SendIpcMessage("b", true, false);
    // The sends made in this call fail as well. The texts must return to the queue in their old
    // order, with the path of this call behind them.
    manager.OnChannelConnected(nullptr, 1);  // still unconnected: a, b and the path wait
    manager.WaitForChannelKeeper();
    EXPECT_EQ(manager.UnsentCount(), 3u);
    set(true);
    manager.WaitForChannelKeeper();
    manager.OnChannelConnected(nullptr, 1);
    const std::vector<std::string> sent = frames();
    // Four frames: a, b, the path queued by the first call and the path of the second call.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "premeeting-to-daemon$a");
    EXPECT_EQ(sent[1], "premeeting-to-daemon$b");
}

// A failed send inside the channel's own callback asks for a new channel; the
// old one is destroyed by the keeper, never on the callback's thread, and a
// channel whose destructor waits for its running callback, while that callback
// waits for the manager's lock, does not deadlock.
TEST_F(Manager, ChannelIsNeverDestroyedOnItsCallbackThreadNorUnderTheLock) {
    set(false);
    std::thread::id callbackThread;
    // The launch policy forces a separate thread. With a deferred start the function would run on
    // the test's own thread, and neither the ids nor the deadlock check would mean anything.
    auto done = std::async(std::launch::async, [&] {
        callbackThread = std::this_thread::get_id();
        for (int i = 0; i < 50; ++i) {
            {
                std::lock_guard<std::mutex> lock(channels.lock);
                // Marks a callback as running, which is what the destructor of a scripted channel
                // waits for. The script's lock is let go before the manager is called, because
                // sends inside the callback need the script too.
                ++channels.callbacksRunning;
            }
            manager.OnChannelConnected(nullptr, 9);
            {
                std::lock_guard<std::mutex> lock(channels.lock);
                --channels.callbacksRunning;
                channels.callbacksDone.notify_all();
            }
        }
    });
    std::thread::id pageThread;
    auto pages = std::async(std::launch::async, [&] {
        pageThread = std::this_thread::get_id();
        for (int i = 0; i < 50; ++i) manager.SendIpcMessage("page" + std::to_string(i), true, false);
    });
    // Waits with a limit instead of calling get(), which would hang for good in a deadlock. A
    // plain return would hang as well, since the destructor of a future from std::async waits for
    // its thread.
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready ||
        pages.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // The threads cannot be got back: end the test program at once.
        std::fprintf(stderr, "deadlock: the callback thread and the sender wait for each other\n");
        std::_Exit(1);
    }
    done.get();
    pages.get();
    // Lets the last destruction finish before the records are read. Both thread ids were written
    // before get() returned, so reading them here is no race.
    manager.WaitForChannelKeeper();
    std::lock_guard<std::mutex> lock(channels.lock);
    // Without at least one destroyed channel the loop below would have nothing to compare and
    // would pass without proving anything.
    EXPECT_GT(channels.destroyed, 0);
    for (const std::thread::id& id : channels.destroyedOn) {
        EXPECT_NE(id, callbackThread);
        EXPECT_NE(id, pageThread);
    }
}

TEST_F(Manager, EveryTextIsDeliveredExactlyOnceWhileTheAgentComesAndGoes) {
    constexpr int kThreads = 4, kTexts = 300;
    std::atomic<bool> stop{false};
    std::thread agent([&] {
        // Even rounds connect and report it, odd rounds cut the connection, so sends meet the
        // switch at changing moments.
        for (int round = 0; !stop; ++round) {
            set(round % 2 == 0);
            if (round % 2 == 0) {
                {
                    std::lock_guard<std::mutex> lock(channels.lock);
                    ++channels.callbacksRunning;
                }
                manager.OnChannelConnected(nullptr, round);
                std::lock_guard<std::mutex> lock(channels.lock);
                --channels.callbacksRunning;
                channels.callbacksDone.notify_all();
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> pages;
    for (int t = 0; t < kThreads; ++t)
        pages.emplace_back([&, t] {
            for (int i = 0; i < kTexts; ++i)
                manager.SendIpcMessage(std::to_string(t) + "-" + std::to_string(i), true, false);
        });
    for (auto& page : pages) page.join();
    // The agent stops only after all senders are done, and it is joined before the final connect;
    // otherwise its next odd round could cut the connection again.
    stop = true;
    agent.join();
    set(true);
    manager.WaitForChannelKeeper();
    // Sends whatever the last unconnected round left in the queue.
    manager.OnChannelConnected(nullptr, 1);
    manager.WaitForChannelKeeper();

    std::map<std::string, int> seen;
    // The application path goes out at each connect and so repeats by design; only the page texts
    // are counted.
    for (const std::string& frame : frames())
        if (frame.find("app.front.path") == std::string::npos) ++seen[frame];
    // Four threads with 300 texts each give 1200 different frames, because a text carries its
    // thread and number. A smaller map means a lost text, a count above 1 a text sent twice. Order
    // is not checked here.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kTexts));
    for (const auto& entry : seen) EXPECT_EQ(entry.second, 1) << entry.first;
    EXPECT_EQ(manager.UnsentCount(), 0u);
}

TEST_F(Manager, UnInitializeSendsTheCloseFrameOnceAndClosesTheChannel) {
    // TearDown calls this again, so a second call on a closed manager must do no harm.
    manager.UnInitialize();
    EXPECT_EQ(frames(), std::vector<std::string>{"premeeting-to-daemon$front.app.close"});
    EXPECT_TRUE(log.has("VornRoute", "command ->premeeting-to-daemon$front.app.close"));
    std::lock_guard<std::mutex> lock(channels.lock);
    // There is no wait for the keeper before this, so UnInitialize itself must not return until
    // the channels made so far are gone.
    EXPECT_EQ(channels.destroyed, channels.made);
}

// Uses no fixture, because each row needs a new manager with its own configuration.
TEST(ManagerStart, ExhibitionOpensTheUpdatePromptOnce) {
    struct ExhibitionCase {
        const char* value;  // null: key missing
        bool exhibition;
    };
    // Only the exact text "true" counts: other capitals, a trailing space, "1" and a missing key
    // all open the index page.
    const ExhibitionCase cases[] = {{"true", true},  {nullptr, false}, {"false", false},
                                    {"True", false}, {"true ", false}, {"1", false}};
    for (const ExhibitionCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        LogCapture log;
        RecordingBrindle brindle;
        if (c.value != nullptr) brindle.config.emplace_back("/configuration/Exhibition", c.value);
        ChannelScript channels;
        YbManager manager(&brindle, recordingChannels(channels), nullptr);
        manager.Initialize();
        manager.LoadDefaultHtml();
        ASSERT_EQ(brindle.windows.size(), 1u);
        const ybclient::DefaultWindow& window = brindle.windows[0];
        EXPECT_EQ(window.url, L"index.htm");
        EXPECT_EQ(window.title, L"vorn");
        if (c.exhibition) {
            EXPECT_EQ(window.name, L"updatePrompt");
            EXPECT_EQ(window.width, 520);
            EXPECT_EQ(window.height, 420);
            EXPECT_TRUE(window.optionL);
            // Opening the prompt sets the key to "false", the value of the third row, so a later
            // start with this configuration opens the index page.
            EXPECT_EQ(brindle.getClientConfigurationValue("/configuration/Exhibition", ""), "false");
            EXPECT_TRUE(log.has("VornRoute", "xmlConfig.SaveToConfig:false"));
            EXPECT_TRUE(log.has("VornRoute", "Open: page/updatePrompt.htm"));
        } else {
            EXPECT_EQ(window.name, L"index");
            EXPECT_EQ(window.width, 580);
            EXPECT_EQ(window.height, 380);
            EXPECT_FALSE(window.optionL);
            // In the other rows the configuration must stay as it was. The default "(missing)"
            // shows that an absent key was not written either.
            EXPECT_EQ(brindle.getClientConfigurationValue("/configuration/Exhibition", "(missing)"),
                      c.value ? c.value : "(missing)");
            EXPECT_TRUE(log.has("VornRoute", "Open: index.htm"));
        }
        // Declared after the manager, so it is released before the manager is destroyed at the end
        // of the round.
        std::lock_guard<std::mutex> lock(channels.lock);
        EXPECT_EQ(channels.made, 1);
    }
}

}  // namespace

// Two ends of a channel in two processes (this test and the peer tool, or a
// forked child), and in one process where only the threads matter.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tessel/Tessel.h"
#include "tessel/TesselFolder.h"
#include "tessel/tests/tessel_test_support.h"
#include "testing/test_root.h"

using namespace tessel_test;

namespace {

// Drives both ends of a local socket channel and checks what arrives, in which order, and what is
// refused. A test usually builds a Tessel with a Recorder that collects its callbacks, then meets
// it with a PeerTool process steered by text commands and observed through its output lines; a
// second Tessel, a forked child or a hand-written socket takes that place where needed. Ends find
// each other through a socket file named after the two names, in a folder taken from an
// environment variable, so that variable must be set before an end is built. Callbacks arrive
// asynchronously, so tests wait for a count of connects, messages or disconnects before they index
// what was recorded.
constexpr unsigned kFram = 0x6672616D;  // 'fram'

// Fills the string from a 32-bit linear congruential sequence, keeping the top byte of each step
// because the low bits of such a sequence repeat quickly. The same size and seed give the same
// bytes, so a test can rebuild the expected content instead of storing it; another seed makes a
// mixed-up message visible.
std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

// A folder that cannot be opened gives an empty list, the same as an empty folder. readdir
// promises no order, so callers either count and check names one by one or compare against a list
// of a single entry.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// Returns once the name exists, whatever it is. It cannot tell a fresh socket from a stale one,
// which is why the test for stale files compares inodes instead.
bool waitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (::access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no event tells a file appeared
    }
    return true;
}

// A raw socket end speaking the wire by hand: header = length, type, LE.
std::string frame(unsigned type, const std::string& payload) {
    // The length counts the payload without these 8 header bytes. frame(5, "before") gives 06 00
    // 00 00, 05 00 00 00, then the six letters.
    std::string out(8, '\0');
    const uint32_t length = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>(length >> (8 * i));
        out[4 + i] = static_cast<char>(type >> (8 * i));
    }
    return out + payload;
}

// Returns a connected descriptor that the caller must close, or -1 with errno telling why the
// connect failed.
int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated even if
    // strncpy cuts it.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, and a caller tells a folder that keeps it out (EACCES) from
        // other failures by it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Reads until the peer ends the stream; false after kBound.
bool readsToEnd(int fd, std::string* got) {
    // One deadline covers the whole read: each round polls only for the time left, so a peer that
    // trickles bytes cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read error counts as the end as well. A Unix socket closed with bytes still unread
        // reports a reset to the other side, which happens when an end refuses a peer whose hello
        // was already sent.
        if (n <= 0) return true;
        got->append(chunk, static_cast<size_t>(n));
    }
}

class TesselTest : public ::testing::Test {
protected:
    // The overwriting setenv matters: tests share the process environment, and one of them points
    // the variable elsewhere and finally unsets it.
    void SetUp() override { ASSERT_EQ(setenv("TESSEL_RUNTIME_DIR", channelFolder().c_str(), 1), 0); }
};

// ---- two processes ----------------------------------------------------------

class EitherFirst : public TesselTest, public ::testing::WithParamInterface<bool> {};

// Runs once with the tool started first and once with the test's end first, because the end that
// comes first listens and the second connects. Both orders must look the same from outside.
TEST_P(EitherFirst, ToolAndTestMeetExchangeAndMeetAgainAfterARestart) {
    const bool toolFirst = GetParam();
    Recorder recorder;
    std::unique_ptr<PeerTool> tool;
    std::unique_ptr<Tessel> channel;
    if (toolFirst) {
        tool.reset(new PeerTool("Video", "embed-1"));
        // Waiting for the file of the first end before starting the second keeps the order real;
        // otherwise the two starts could race and both parameters might test the same case.
        ASSERT_TRUE(waitForFile(channelFolder() + "/Video.embed-1.sock"));
    }
    channel.reset(new Tessel("Video", "embed-1", &recorder));
    if (!toolFirst) {
        ASSERT_TRUE(waitForFile(channelFolder() + "/Video.embed-1.sock"));
        tool.reset(new PeerTool("Video", "embed-1"));
    }
    ASSERT_EQ(tool->waitForLine("CONNECTED"), "CONNECTED pid=" + std::to_string(getpid()));
    ASSERT_TRUE(recorder.waitForConnects(1));
    EXPECT_EQ(recorder.peerPids[0], tool->pid());
    EXPECT_TRUE(channel->isRemoteConnected());

    // Three sends that must be refused: a negative length, a null pointer with a length, and one
    // byte above the limit. The last passes a far shorter buffer, so the length has to be rejected
    // before the bytes are read.
    EXPECT_FALSE(channel->Send("x", -1, 0));
    EXPECT_FALSE(channel->Send(nullptr, 5, 0));
    EXPECT_FALSE(channel->Send("x", Tessel::kMaxMessageLength + 1, 0));
    // The explicit length keeps the zero byte in the middle; built from the literal alone the
    // string would end after the first byte.
    const std::string binary("\x01\x00\xff", 3);
    ASSERT_TRUE(channel->Send("frame text", 10, kFram));
    ASSERT_TRUE(channel->Send(binary.data(), 3, 0x6D6F7573));
    // Null is accepted when the length is 0, and the empty message still travels with its type.
    ASSERT_TRUE(channel->Send(nullptr, 0, 7));
    EXPECT_EQ(tool->waitForLine("RECV"), "RECV type='fram' len=10 frame text");
    // The type's four bytes 6D 6F 75 73 read as 'mous', and as the payload is not printable the
    // tool shows it as hex. A type such as 7 comes out as a decimal number.
    EXPECT_EQ(tool->waitForLine("RECV"), "RECV type='mous' len=3 hex:0100ff");
    EXPECT_EQ(tool->waitForLine("RECV"), "RECV type=7 len=0");

    // The last message before the tool exits still arrives.
    tool->command("SEND 0 premeeting-to-daemon$front.app.close");
    EXPECT_EQ(tool->quit(), 0);
    ASSERT_TRUE(recorder.waitForDisconnects(1));
    // The disconnect has been recorded by now, so a message still missing here would be lost for
    // good, not just late.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].type, 0u);
    EXPECT_EQ(recorder.messages[0].bytes, "premeeting-to-daemon$front.app.close");
    EXPECT_FALSE(channel->isRemoteConnected());
    EXPECT_FALSE(channel->Send("x", 1, 0));

    // A new process on the same names connects again, whoever listened before.
    PeerTool again("Video", "embed-1");
    ASSERT_FALSE(again.waitForLine("CONNECTED").empty());
    ASSERT_TRUE(recorder.waitForConnects(2));
    EXPECT_EQ(recorder.peerPids[1], again.pid());
    again.command("SENDHEX 'frsi' 0a0B");
    ASSERT_TRUE(recorder.waitForMessages(2));
    // Quoted types are packed with the first letter highest: 'f' 66, 'r' 72, 's' 73, 'i' 69. The
    // hex digits of the payload are accepted in either case.
    EXPECT_EQ(recorder.messages[1].type, 0x66727369u);
    EXPECT_EQ(recorder.messages[1].bytes, "\x0a\x0b");
    EXPECT_FALSE(recorder.onCallerThread);
}

INSTANTIATE_TEST_SUITE_P(Tessel, EitherFirst, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ToolFirst" : "TestFirst"; });

TEST_F(TesselTest, SocketFilesLeftByEndsThatDiedAreReplaced) {
    const std::string socketPath = channelFolder() + "/IPhone.stale.sock";
    // Called for its effect too: it creates the folder, without which the bind below would fail
    // because bind makes the socket file but no directories.
    ASSERT_NE(TesselUserFolder(), "");
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);  // the file stays, nobody listens
    }
    struct stat stale;
    ASSERT_EQ(::lstat(socketPath.c_str(), &stale), 0);
    // A second name keeps the stale inode taken, so the new file's differs.
    ASSERT_EQ(::link(socketPath.c_str(), (vorn::testing::root() + "/stale-keep").c_str()), 0);
    auto first = std::make_unique<PeerTool>("IPhone", "stale");
    // Once the tool listens on a file of its own, this end connects to it.
    const auto replaced = [&] {
        // lstat also fails in the moment between removal of the old file and creation of the new
        // one; that counts as not replaced yet, and the loop tries again.
        struct stat now;
        return ::lstat(socketPath.c_str(), &now) == 0 && now.st_ino != stale.st_ino;
    };
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!replaced() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no event tells a file changed
    // Only now is the test's end built. Built earlier, it could be the one that replaces the stale
    // file, and the tool's handling of it would go untested.
    ASSERT_TRUE(replaced());
    Recorder recorder;
    Tessel channel("IPhone", "stale", &recorder);
    ASSERT_TRUE(recorder.waitForConnects(1));
    EXPECT_EQ(recorder.peerPids[0], first->pid());

    // The killed process gets no chance to say goodbye or tidy up, so the disconnect has to come
    // from the broken stream, and the next tool again meets whatever it left in the folder.
    first->kill();
    ASSERT_TRUE(recorder.waitForDisconnects(1));
    PeerTool second("IPhone", "stale");
    ASSERT_TRUE(recorder.waitForConnects(2));
    EXPECT_EQ(recorder.peerPids[1], second.pid());
    ASSERT_FALSE(second.waitForLine("CONNECTED").empty());
    second.command("SEND 1 again");
    ASSERT_TRUE(recorder.waitForMessages(1));
    EXPECT_EQ(recorder.messages[0].bytes, "again");
}

TEST_F(TesselTest, SixteenMiBAndTenThousandSmallMessagesArriveWholeAndInOrder) {
    const std::string big = pattern(16 << 20, 3);
    // The tool reads the content from a file, since 16 MiB of binary data would not fit a command
    // line of text.
    const std::string path = vorn::testing::writeFile("big.bin", big);
    Recorder recorder;
    Tessel channel("Desktop", "d", &recorder);
    PeerTool tool("Desktop", "d");
    ASSERT_TRUE(recorder.waitForConnects(1));
    ASSERT_FALSE(tool.waitForLine("CONNECTED").empty());
    tool.command("SENDFILE 'fram' " + path);
    tool.command("SEND 1 after");
    ASSERT_TRUE(recorder.waitForMessages(2));
    EXPECT_EQ(recorder.messages[0].type, kFram);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 16 MiB strings on a mismatch.
    EXPECT_TRUE(recorder.messages[0].bytes == big)
        << "16 MiB message differs, length " << recorder.messages[0].bytes.size();
    EXPECT_EQ(recorder.messages[1].bytes, "after");

    // The index goes into both type and text, so a lost, repeated or swapped message shows at its
    // position. Message 42 must print as "RECV type=42 len=3 m42". Indexes below 10000 never have
    // four printable bytes, so their types print as numbers.
    constexpr size_t kCount = 10000;
    for (size_t i = 0; i < kCount; ++i) {
        const std::string text = "m" + std::to_string(i);
        ASSERT_TRUE(channel.Send(text.data(), static_cast<int>(text.size()), static_cast<unsigned>(i)));
    }
    const std::vector<std::string> lines = tool.linesUntil("RECV", kCount);
    // The collected output may hold other lines in between, so only the RECV lines are counted and
    // compared.
    std::vector<std::string> received;
    for (const std::string& line : lines)
        if (line.compare(0, 4, "RECV") == 0) received.push_back(line);
    ASSERT_EQ(received.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) {
        const std::string text = "m" + std::to_string(i);
        ASSERT_EQ(received[i],
                  "RECV type=" + std::to_string(i) + " len=" + std::to_string(text.size()) + " " + text);
    }
}

// ---- who may be the peer ----------------------------------------------------

constexpr uid_t kSpareUid = 65534;

// In a forked child: become kSpareUid; with `overrideFolder` keep the right to
// pass folder permissions, so that only the channel's own check can refuse.
bool becomeSpareUser(bool overrideFolder) {
    // This must come before setuid: when root changes to an ordinary uid the kernel clears the
    // permitted capabilities unless this flag is set.
    if (overrideFolder && ::prctl(PR_SET_KEEPCAPS, 1) != 0) return false;
    // The group goes first, because after setuid the process no longer has the right to change it.
    if (::setgid(kSpareUid) != 0 || ::setuid(kSpareUid) != 0) return false;
    if (!overrideFolder) return true;
    // Version 3 of this interface takes two 32-bit data blocks, hence the array of two; pid 0
    // means the caller itself.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // Even with the flag kept, setuid clears the effective set, so the capability has to be raised
    // again here. It is the only bit set, so all the others are dropped.
    data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
    return ::syscall(SYS_capset, &header, data) == 0;
}

int childStatus(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // Folds both kinds of ending into one number: an exit code stays as it is, a death by signal
    // 11 becomes 111.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(TesselTest, AProcessOfAnotherUserCannotBeThePeer) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to a spare uid";
    StderrCapture log;
    const std::string socketPath = channelFolder() + "/daemon-and-premeeting.01.sock";
    Recorder recorder;
    auto channel = std::make_unique<Tessel>("daemon-and-premeeting", "01", &recorder);
    ASSERT_TRUE(waitForFile(socketPath));

    // 1: the folder keeps it out. 2: past the folder, the endpoint refuses it
    // before any byte of the channel: the child reads the end of the stream.
    for (bool overrideFolder : {false, true}) {
        // The child leaves through _exit on every path, so it neither goes on with the remaining
        // tests nor destroys its copies of the parent's channel and recorder.
        const pid_t child = ::fork();
        if (child == 0) {
            // 77 means the system did not let the child keep the capability, which the parent
            // turns into a skip. The other codes name the step that failed.
            if (!becomeSpareUser(overrideFolder)) ::_exit(overrideFolder ? 77 : 3);
            const int fd = connectTo(socketPath);
            // Without the capability the connect itself must fail, and with EACCES: any other
            // error would mean the folder's permissions were not what stopped it.
            if (!overrideFolder) ::_exit(fd < 0 && errno == EACCES ? 0 : 4);
            if (fd < 0) ::_exit(5);
            // A well-formed hello: type bytes 54 53 4C 31, payload of the first name, a zero byte
            // and the second name, 21 + 1 + 2 = 24 bytes. As its content is right, only the uid is
            // left as a ground for refusal.
            const std::string hello = frame(0x54534C31, std::string("daemon-and-premeeting") + '\0' + "01");
            // Refused at once or after its hello: either way no byte comes back.
            (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
            std::string got;
            ::_exit(readsToEnd(fd, &got) && got.empty() ? 0 : 7);
        }
        const int status = childStatus(child);
        if (status == 77) GTEST_SKIP() << "cannot keep CAP_DAC_OVERRIDE across setuid here";
        EXPECT_EQ(status, 0) << "override " << overrideFolder;
    }
    EXPECT_TRUE(log.waitFor("refused a peer of uid 65534"));

    // 3: an end of another user listening on the file is refused by the
    // connecting end.
    channel.reset();
    // The pipe tells the parent when the child is listening. The channel was closed before, so the
    // child can put its own socket at the path without a live end competing for it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t listener = ::fork();
    if (listener == 0) {
        ::close(ready[0]);
        if (!becomeSpareUser(true)) ::_exit(77);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ::unlink(socketPath.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
            ::_exit(8);
        if (::write(ready[1], "r", 1) != 1) ::_exit(9);
        const int peer = ::accept(fd, nullptr, nullptr);
        std::string got;
        readsToEnd(peer, &got);  // the endpoint closes without a hello
        ::_exit(got.empty() ? 0 : 10);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent closed its write end first. If the child exits early no writer is left, so read
    // returns 0 and the assertion fails instead of blocking.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    channel = std::make_unique<Tessel>("daemon-and-premeeting", "01", &recorder);
    EXPECT_TRUE(log.waitFor("refused the listening end of uid 65534"));
    channel.reset();
    EXPECT_EQ(childStatus(listener), 0);
    // Covers all three attempts: the recorder was shared by both channels and must never have been
    // told of a peer.
    EXPECT_EQ(recorder.peerPids.size(), 0u);
}

TEST_F(TesselTest, PageSuppliedIdsNameFilesInsideTheFolderOnly) {
    // Starts as a path leading upwards and is 304 characters long, so both the characters and the
    // length have to be dealt with.
    const std::string longId = "../" + std::string("/") + std::string(300, 'a');
    // Some ids are chosen to collide under a careless mapping: "a/b" and "a%2Fb" would meet if '/'
    // were escaped but '%' were not, and the two long ids share their last 300 characters.
    const std::vector<std::string> ids = {
        longId,  "../../../etc/passwd", "/abs/path",          "..", ".", "", "a/b",
        "a%2Fb", "sp ace\nline\x01",    std::string(300, 'a')};
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::unique_ptr<Tessel>> channels;
    for (const std::string& id : ids) {
        recorders.emplace_back(new Recorder);
        channels.emplace_back(new Tessel("Whiteboard", id.c_str(), recorders.back().get()));
    }
    // Every end listens on a file of its own, directly in the folder.
    const auto allListening = [&] {
        size_t sockets = 0;
        for (const std::string& name : folderEntries(channelFolder()))
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) ++sockets;
        // The count must match exactly. Two ids mapped to one name would leave fewer sockets than
        // ids, and those two channels would find each other as peers.
        return sockets == ids.size();
    };
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!allListening() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(allListening());
    for (const std::string& name : folderEntries(channelFolder())) {
        EXPECT_LE(name.size(), 69u) << name;
        EXPECT_EQ(
            name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.%~"),
            std::string::npos)
            << name;
        EXPECT_NE(name[0], '.') << name;
    }
    // Looks one level up: a name that had climbed out of the folder would show up beside "tessel".
    EXPECT_EQ(folderEntries(vorn::testing::root()), std::vector<std::string>{"tessel"});

    // The hostile long id still works as a channel between two processes.
    PeerTool tool("Whiteboard", longId);
    ASSERT_TRUE(recorders[0]->waitForConnects(1));
    EXPECT_EQ(recorders[0]->peerPids[0], tool.pid());
    // The tool used the first id, so a connect on any other recorder would mean that two ids lead
    // to the same channel.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_TRUE(recorders[i]->peerPids.empty());

    // Closed ends take their files with them; only the folder's lock stays.
    EXPECT_EQ(tool.quit(), 0);
    channels.clear();
    EXPECT_EQ(folderEntries(channelFolder()), std::vector<std::string>{"meeting.lock"});
}

TEST_F(TesselTest, TheFolderMustBeTheUsersOwnPrivateFolder) {
    StderrCapture log;
    const std::string open = vorn::testing::makeDir("open");
    // An explicit chmod, since the mode given when a folder is made is reduced by the umask.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    const std::string link = vorn::testing::root() + "/link";
    // The target is a proper folder, created private on the next line, so the link itself is the
    // only thing wrong with this path.
    ASSERT_EQ(::symlink(channelFolder().c_str(), link.c_str()), 0);
    ::mkdir(channelFolder().c_str(), 0700);
    for (const std::string& folder : {open, link}) {
        setenv("TESSEL_RUNTIME_DIR", folder.c_str(), 1);
        // A refused folder is reported as an empty string. A channel can still be constructed
        // then, but its Send returns false.
        EXPECT_EQ(TesselUserFolder(), "") << folder;
        Recorder recorder;
        Tessel channel("Video", "x", &recorder);
        EXPECT_FALSE(channel.Send("x", 1, 0));
    }
    EXPECT_TRUE(log.waitFor("refused the folder " + open));
    // The folder does not exist yet and the setting ends in a slash: the call must create it with
    // mode 0700 and return the path without the slash.
    setenv("TESSEL_RUNTIME_DIR", (vorn::testing::root() + "/fresh/").c_str(), 1);
    EXPECT_EQ(TesselUserFolder(), vorn::testing::root() + "/fresh");
    struct stat info;
    ASSERT_EQ(::stat((vorn::testing::root() + "/fresh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Without the setting: "tessel" in the session's runtime folder.
    unsetenv("TESSEL_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", vorn::testing::makeDir("run").c_str(), 1);
    EXPECT_EQ(TesselUserFolder(), vorn::testing::root() + "/run/tessel");
    unsetenv("XDG_RUNTIME_DIR");
}

// ---- the wire ---------------------------------------------------------------

TEST_F(TesselTest, AnOverlongHeaderCostsOnlyItsConnection) {
    StderrCapture log;
    Recorder recorder;
    Tessel channel("IPhone", "p", &recorder);
    const std::string socketPath = channelFolder() + "/IPhone.p.sock";
    ASSERT_TRUE(waitForFile(socketPath));
    const int fd = connectTo(socketPath);
    ASSERT_GE(fd, 0);
    // The hello, one message, then a header announcing 128 MiB + 1.
    std::string bad(8, '\0');
    const uint32_t tooLong = static_cast<uint32_t>(Tessel::kMaxMessageLength) + 1;
    // Writes only the length, 08000001 in hex, as 01 00 00 08; the type stays 0. No payload
    // follows, so the refusal has to rest on the header alone, before any body is awaited.
    for (int i = 0; i < 4; ++i) bad[i] = static_cast<char>(tooLong >> (8 * i));
    // The hello must lead, as it names the channel. Sending everything in one write puts the good
    // message and the bad header close together, and the good one must still be delivered.
    const std::string all = frame(0x54534C31, std::string("IPhone") + '\0' + "p") + frame(5, "before") + bad;
    ASSERT_EQ(::write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    std::string got;
    EXPECT_TRUE(readsToEnd(fd, &got));  // the endpoint's hello, then the end
    ::close(fd);
    ASSERT_TRUE(recorder.waitForDisconnects(1));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].bytes, "before");
    EXPECT_TRUE(log.waitFor("announced a message above"));

    // The channel goes on with the next peer.
    PeerTool tool("IPhone", "p");
    ASSERT_TRUE(recorder.waitForConnects(2));
    ASSERT_FALSE(tool.waitForLine("CONNECTED").empty());
    tool.command("SEND 1 next");
    ASSERT_TRUE(recorder.waitForMessages(2));
    EXPECT_EQ(recorder.messages[1].bytes, "next");
}

// ---- closing ----------------------------------------------------------------

TEST_F(TesselTest, DeletingFlushesWhatIsQueuedAndWaitsForARunningCallback) {
    Recorder receiver;
    std::mutex gate;
    // The test holds the gate from the start, so the receiver's first callback blocks until the
    // test unlocks it.
    std::unique_lock<std::mutex> closed(gate);
    std::atomic<bool> callbackRunning{false};
    std::atomic<bool> callbackDone{false};
    receiver.onMessage = [&](const Tessel*, const Message&) {
        // exchange returns the old value, so only the first message passes on to the gate; later
        // ones return at once and are just recorded.
        if (callbackRunning.exchange(true)) return;
        std::lock_guard<std::mutex> wait(gate);  // held by the test until it deletes
        callbackDone = true;
    };
    auto receiving = std::make_unique<Tessel>("Video", "q", &receiver);
    auto senderEvents = std::make_unique<Recorder>();
    auto sending = std::make_unique<Tessel>("Video", "q", senderEvents.get());
    ASSERT_TRUE(senderEvents->waitForConnects(1));
    ASSERT_TRUE(receiver.waitForConnects(1));

    // The receiver sits in its first callback, so the sender's socket fills
    // and the rest of 24 MiB waits in the sender's queue (messages below
    // 64 KiB are queued at once; larger ones would hold the sender a while).
    constexpr int kMessages = 768;
    constexpr size_t kSize = 32 * 1024;
    for (int i = 0; i < kMessages; ++i) {
        const std::string bytes = pattern(kSize, static_cast<unsigned>(i));
        ASSERT_TRUE(sending->Send(bytes.data(), static_cast<int>(bytes.size()), static_cast<unsigned>(i)));
    }
    // A timeout of 0 only asks for the state now. Without this check the test could pass with
    // nothing queued and prove nothing about flushing.
    EXPECT_FALSE(sending->waitForSendQueueEmpty(0));

    // Deleting the receiver's channel waits for the callback that runs there,
    // and, as it closes normally, takes everything the sender had taken.
    std::atomic<bool> deleting{false};
    // A plain bool is enough: the thread writes it before it ends and the test reads it after
    // join, which orders the two.
    bool doneWhenDeleted = false;
    std::thread deleter([&] {
        deleting = true;
        receiving.reset();
        doneWhenDeleted = callbackDone.load();
    });
    while (!deleting) std::this_thread::yield();
    // Unlocked only after the deleter has announced itself. Opened earlier, the callback could
    // finish before the delete, and the wait would not be tested.
    closed.unlock();
    deleter.join();
    EXPECT_TRUE(doneWhenDeleted);
    // The receiving channel is gone, so nothing appends to the recorder any more and its messages
    // can be read without waiting.
    ASSERT_EQ(receiver.messages.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_EQ(receiver.messages[i].type, static_cast<unsigned>(i));
        ASSERT_TRUE(receiver.messages[i].bytes == pattern(kSize, static_cast<unsigned>(i))) << i;
    }
    EXPECT_TRUE(sending->waitForSendQueueEmpty(0));
    EXPECT_FALSE(sending->Send("late", 4, 1));  // the receiver closed

    // Nothing of the first connection is left. A second receiver
    // sits in its first callback while a fresh batch fills the sender's
    // queue; deleting the sender then flushes it within the bound, so all
    // arrive whole and in order.
    std::mutex gate2;
    std::unique_lock<std::mutex> closed2(gate2);
    Recorder second;
    second.onMessage = [&](const Tessel*, const Message& message) {
        // The guard lives only for this statement: the callback for type 0 waits for the gate and
        // releases it again at once.
        if (message.type == 0) std::lock_guard<std::mutex> wait(gate2);
    };
    Tessel again("Video", "q", &second);
    ASSERT_TRUE(senderEvents->waitForConnects(2));
    std::vector<std::string> batch;
    // Seeds start at 100, so message i differs from message i of the first round, and a leftover
    // from the old connection would fail the comparison.
    for (int i = 0; i < kMessages; ++i) batch.push_back(pattern(kSize, static_cast<unsigned>(100 + i)));
    for (int i = 0; i < kMessages; ++i)
        ASSERT_TRUE(sending->Send(batch[i].data(), static_cast<int>(kSize), static_cast<unsigned>(i)));
    // A large message waits a while for the peer to read, then is queued too.
    const std::string large = pattern(3 << 20, 7);
    ASSERT_TRUE(sending->Send(large.data(), static_cast<int>(large.size()), kFram));
    EXPECT_FALSE(sending->waitForSendQueueEmpty(0));
    std::atomic<bool> deletingSender{false};
    std::thread senderDeleter([&] {
        deletingSender = true;
        // The order is the point: once the channel's destructor has returned, its recorder may be
        // freed, even though the other end is still reading.
        sending.reset();
        senderEvents.reset();  // no callback may reach it now
    });
    while (!deletingSender) std::this_thread::yield();
    closed2.unlock();
    senderDeleter.join();
    // 768 small messages plus the large one, which was sent last and so must sit at index 768.
    ASSERT_TRUE(second.waitForMessages(kMessages + 1));
    ASSERT_TRUE(second.waitForDisconnects(1));
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_EQ(second.messages[i].type, static_cast<unsigned>(i));
        ASSERT_TRUE(second.messages[i].bytes == batch[i]) << i;
    }
    EXPECT_EQ(second.messages[kMessages].type, kFram);
    EXPECT_TRUE(second.messages[kMessages].bytes == large);
}

TEST_F(TesselTest, DeletingAChannelInsideItsOwnCallbackClosesItAfterwards) {
    StderrCapture log;
    auto recorder = std::make_unique<Recorder>();
    Tessel* channel = new Tessel("Whiteboard", "w", recorder.get());
    std::atomic<bool> deleted{false};
    recorder->onMessage = [&](const Tessel* self, const Message&) {
        // Guards against a second delete in case another message still reached the callback.
        if (deleted.exchange(true)) return;
        delete self;
    };
    PeerTool tool("Whiteboard", "w");
    ASSERT_FALSE(tool.waitForLine("CONNECTED").empty());
    tool.command("SEND 1 first");
    tool.command("SEND 2 second");
    EXPECT_EQ(tool.waitForLine("DISCONNECTED"), "DISCONNECTED");
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(log.waitFor("deleted inside its own callback"));
    // The tool sent two messages, but the first callback deleted the channel, so exactly one may
    // have been recorded.
    EXPECT_TRUE(recorder->waitForMessages(1));
    EXPECT_EQ(recorder->messages.size(), 1u);  // nothing after the delete
    // The recorder goes now; a late callback would touch freed memory.
    recorder.reset();
    (void)channel;
    // The tool, alone now, takes the file over and listens for a new peer.
    Recorder next;
    Tessel fresh("Whiteboard", "w", &next);
    ASSERT_TRUE(next.waitForConnects(1));
    EXPECT_EQ(next.peerPids[0], tool.pid());
}

// A peer that closes normally (the tool's QUIT deletes its channel) takes
// every message the sender's Send took before it saw the close; Send refuses
// the rest, which the senders send again on the next connection. Across many
// closes each message arrives exactly once, each thread's in order.
TEST_F(TesselTest, EveryMessageSendTookArrivesOnceThoughThePeerClosesAgainAndAgain) {
    Recorder events;
    Tessel sending("Desktop", "d", &events);
    constexpr int kThreads = 3, kPeers = 6;
    std::atomic<bool> stop{false};
    // Each thread writes only its own element, and the vector is compared after the threads are
    // joined, so no lock is needed.
    std::vector<int> sent(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                const std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
                // False means the message was not taken, for instance between two peers, so the
                // same number is tried again. Going on to the next i would leave a gap that the
                // final check reports as a loss.
                while (!sending.Send(text.data(), static_cast<int>(text.size()), 1)) {
                    if (stop) return;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                // Counts accepted messages only. A thread that stops inside the retry loop leaves
                // without counting the one that was refused.
                sent[t] = i + 1;
                if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    std::vector<std::string> received;
    // rfind with position 0 tests for a prefix. "RECV type=1 len=4 t0-7" yields "t0-7", the part
    // after the last space; the type 2 marker and other output are passed over.
    auto take = [&received](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            if (line.rfind("RECV type=1 ", 0) == 0) received.push_back(line.substr(line.rfind(' ') + 1));
    };
    for (int round = 0; round < kPeers; ++round) {
        PeerTool tool("Desktop", "d");
        take(tool.linesUntil("RECV", 400));
        // The threads are stopped while the last peer is still connected, so there is somebody to
        // receive what was accepted. The type 2 message, sent after the join, then marks the end:
        // once it is seen, the threads' messages have come through.
        if (round + 1 == kPeers) {
            stop = true;
            for (std::thread& thread : threads) thread.join();
            ASSERT_TRUE(sending.Send("last", 4, 2));  // after every thread's last
            take(tool.linesUntil("RECV type=2 ", 1));
        }
        tool.command("QUIT");
        // The count can never be reached, so this reads until the tool's output ends and picks up
        // messages delivered while it was closing.
        take(tool.linesUntil("\n", static_cast<size_t>(-1)));  // up to the end of its output
        EXPECT_EQ(tool.quit(), 0);
    }
    std::vector<int> next(kThreads, 0);
    for (const std::string& text : received) {
        const size_t dash = text.find('-');
        const int t = std::stoi(text.substr(1, dash - 1));
        // Within each thread the numbers must run 0, 1, 2 without a break, across peers as well.
        // "t1-42" is right only if 42 is the next number for thread 1, so a gap, a repeat and a
        // swap all fail here.
        ASSERT_EQ(std::stoi(text.substr(dash + 1)), next[t]) << "thread " << t;
        ++next[t];
    }
    // Finds what the loop above cannot: accepted messages missing at the very end of a thread's
    // sequence.
    EXPECT_EQ(next, sent);
    EXPECT_EQ(events.disconnects, kPeers);
    std::printf("%zu messages from %d threads over %d peers, each once\n", received.size(), kThreads, kPeers);
}

// ---- threads ----------------------------------------------------------------

TEST_F(TesselTest, ManyThreadsSendAtOnceAndEachKeepsItsOrder) {
    Recorder receiver;
    Tessel receiving("daemon-and-premeeting", "01", &receiver);
    Recorder senderEvents;
    // Replies sent from inside the receiving end's callback go the other way.
    receiver.onMessage = [&](const Tessel* self, const Message& message) {
        // The sending threads use types 0 to 7, so 999 singles out the one message that asks for a
        // reply.
        if (message.type == 999) {
            Tessel* channel = const_cast<Tessel*>(self);
            EXPECT_TRUE(channel->Send(message.bytes.data(), static_cast<int>(message.bytes.size()), 1000));
            // Waiting for the queue inside a callback must not deadlock, so the queue has to drain
            // although the callback has not returned.
            EXPECT_TRUE(channel->waitForSendQueueEmpty(5000));
        }
    };
    Tessel sending("daemon-and-premeeting", "01", &senderEvents);
    ASSERT_TRUE(senderEvents.waitForConnects(1));
    ASSERT_TRUE(receiver.waitForConnects(1));

    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&sending, t] {
            for (int i = 0; i < kEach; ++i) {
                // Sizes from 0 to several KiB, so writes split and queue.
                std::string bytes =
                    std::to_string(i) + ":" + std::string(static_cast<size_t>((i * 37) % 5000), 'x');
                EXPECT_TRUE(sending.isRemoteConnected());
                EXPECT_TRUE(
                    sending.Send(bytes.data(), static_cast<int>(bytes.size()), static_cast<unsigned>(t)));
                // At i = 0, 500, 1000 and 1500 a thread waits for the shared queue while the
                // others go on filling it.
                if (i % 500 == 0) {
                    EXPECT_TRUE(sending.waitForSendQueueEmpty(10000));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Sent after all threads are joined, so it is the last message: the 8 * 2000 = 16000 before it
    // belong to the threads, and the loop below stops short of it.
    ASSERT_TRUE(sending.Send("echo", 4, 999));
    ASSERT_TRUE(receiver.waitForMessages(kThreads * kEach + 1));
    ASSERT_TRUE(senderEvents.waitForMessages(1));
    EXPECT_EQ(senderEvents.messages[0].bytes, "echo");

    std::vector<int> next(kThreads, 0);
    for (size_t m = 0; m < kThreads * kEach; ++m) {
        const Message& message = receiver.messages[m];
        ASSERT_LT(message.type, static_cast<unsigned>(kThreads));
        // Threads may interleave freely. The type tells which thread sent a message, and a counter
        // for each thread gives the number expected next.
        const int i = next[message.type]++;
        ASSERT_EQ(message.bytes,
                  std::to_string(i) + ":" + std::string(static_cast<size_t>((i * 37) % 5000), 'x'));
    }
    EXPECT_FALSE(receiver.onCallerThread);
}

// ---- the peer tool ----------------------------------------------------------

TEST_F(TesselTest, ThePeerToolRefusesBadArgumentsAndCommands) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    for (const Case& c : std::vector<Case>{{{}, 2}, {{"one"}, 2}, {{"a", "b", "c"}, 2}, {{"--help"}, 0}}) {
        std::vector<std::string> all{VORN_TESSEL_PEER_PATH};
        all.insert(all.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // These pointers refer to the strings in `all`, so that vector must not change until the
        // child has called execv.
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            // Hides the usage text of the deliberately wrong calls. Should execv fail, the child
            // exits with 127, which matches neither expected status.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        EXPECT_EQ(childStatus(child), c.status) << all.size();
    }
    // No other end with these names is started, so the tool stays without a peer: SEND fails and
    // "WAIT 1" runs out of time.
    PeerTool tool("Video", "cmds");
    for (const char* line : {"SEND 0 before anyone", "SEND abcde x", "SENDHEX 1 abc",
                             "SENDFILE 1 /nonexistent/x", "WAIT 1", "BOGUS", "WAIT x"})
        tool.command(line);
    // The commands were sent in one go. Each call takes the next ERROR line, so the checks must
    // keep the order of the commands.
    EXPECT_EQ(tool.waitForLine("ERROR"), "ERROR SEND failed: the peer is not connected");
    EXPECT_EQ(tool.waitForLine("ERROR"), "ERROR bad type: abcde");
    EXPECT_EQ(tool.waitForLine("ERROR"), "ERROR bad hex");
    EXPECT_EQ(tool.waitForLine("ERROR"), "ERROR cannot read /nonexistent/x");
    EXPECT_EQ(tool.waitForLine("ERROR"), "ERROR WAIT timed out");
    EXPECT_EQ(tool.waitForLine("ERROR"), "ERROR unknown command: BOGUS");
    EXPECT_EQ(tool.waitForLine("ERROR"), "ERROR WAIT needs milliseconds");
    // Bad commands are reported but do not end the tool, and its exit status remains 0.
    EXPECT_EQ(tool.quit(), 0);
}

}  // namespace

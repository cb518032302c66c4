/*
 * Checks how a hardware address becomes text and how the address of the default route's interface
 * is found. Plain values are tested in the test process itself; the other tests fork, because they
 * change things that belong to a whole process: the network namespace, standard output and the
 * descriptor limit. Such a child asserts nothing: it writes its results as text into a pipe, and
 * the parent reads them to the end, reaps the child and compares.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "launcher/NetworkAdapterUtil.h"
#include "testing/private_network.h"

using vorn::testing::ip;
using ybclient::NetworkAdapterUtil;

namespace {

// What a forked child wrote into the pipe `fds` until it ended; reaps it.
std::string outputOf(pid_t child, int fds[2]) {
    // read() reports the end only when no write end is open, so the parent drops its own copy
    // first; otherwise the loop below would never finish.
    close(fds[1]);
    std::string result;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) result.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

TEST(NetworkAdapter, FormatsTheAddressOrLeavesTheTextAlone) {
    std::wstring address = L"unchanged";
    EXPECT_FALSE(NetworkAdapterUtil::FormatMAC({}, address));
    EXPECT_EQ(address, L"unchanged");

    NetworkAdapterUtil::PrimaryAdapter adapter;
    adapter.found = true;
    EXPECT_TRUE(NetworkAdapterUtil::FormatMAC(adapter, address));
    EXPECT_EQ(address, L"00:00:00:00:00:00");  // an interface without a hardware address
    // Each byte becomes two lower-case digits, so 0x0c gives "0c" and 0x01 gives "01".
    adapter.mac = {0x02, 0xab, 0x0c, 0xde, 0xf0, 0x01};
    EXPECT_TRUE(NetworkAdapterUtil::FormatMAC(adapter, address));
    EXPECT_EQ(address, L"02:ab:0c:de:f0:01");

    const NetworkAdapterUtil::ProxyInfo proxy = NetworkAdapterUtil::GetProxyInfo();
    EXPECT_FALSE(proxy.enabled);
    EXPECT_TRUE(proxy.text.empty());
}

// In a child of its own network namespace: no default route gives false; a
// veth that carries the default route gives its address.
TEST(NetworkAdapter, DefaultRouteInterfaceInANamespace) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        std::string out;
        // A skip in the child would not reach the parent's test run, so the child sends a word and
        // the parent skips.
        if (unshare(CLONE_NEWNET) != 0) {
            out = "skip";
        } else {
            std::wstring address = L"unchanged";
            const bool before = NetworkAdapterUtil::GetEthernetMAC(address);
            out = std::string(before ? "true " : "false ") + std::string(address.begin(), address.end());
            const bool made = ip({"link", "set", "lo", "up"}) &&
                              ip({"link", "add", "va", "address", "02:11:22:33:44:5a", "type", "veth", "peer",
                                  "name", "vb"}) &&
                              ip({"addr", "add", "10.77.0.2/24", "dev", "va"}) &&
                              ip({"link", "set", "va", "up"}) && ip({"link", "set", "vb", "up"}) &&
                              ip({"route", "add", "default", "via", "10.77.0.1", "dev", "va"});
            if (!made) {
                out += "|noveth";
            } else {
                // The text still holds the first call's result, so a full run writes "false
                // unchanged|true 02:11:22:33:44:5a", which the parent splits at the bar.
                const bool after = NetworkAdapterUtil::GetEthernetMAC(address);
                out += std::string("|") + (after ? "true " : "false ") +
                       std::string(address.begin(), address.end());
            }
        }
        (void)!write(pipeFds[1], out.data(), out.size());
        _exit(0);
    }
    const std::string result = outputOf(child, pipeFds);
    if (result == "skip") GTEST_SKIP() << "no network namespace here (unshare refused)";
    EXPECT_EQ(result.substr(0, result.find('|')), "false unchanged");
    if (result.find("|noveth") != std::string::npos) GTEST_SKIP() << "veth devices cannot be made here";
    EXPECT_EQ(result.substr(result.find('|') + 1), "true 02:11:22:33:44:5a");
}

// Each step that fails says so on standard output: in a child whose
// standard output is a pipe, with no descriptor left for the interfaces'
// socket, then with one left (for it, and none for the route socket).
TEST(NetworkAdapter, AFailedStepIsToldOnTheConsole) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        for (int free = 0; free < 2; ++free) {
            int limit = 0;
            // Stops at the unused descriptor number that has `free` unused ones below it. With 0,
            // 1 and 2 open, the first round gives 3 (no descriptor left) and the second gives 4
            // (only 3 left), since new descriptors must be below the limit.
            for (int left = free;; ++limit)
                if (fcntl(limit, F_GETFD) == -1 && left-- == 0) break;
            rlimit old;
            getrlimit(RLIMIT_NOFILE, &old);
            rlimit tight = old;
            // Only the soft limit is lowered; the hard one stays, so the old value can be put back
            // below.
            tight.rlim_cur = static_cast<rlim_t>(limit);
            setrlimit(RLIMIT_NOFILE, &tight);
            std::wstring address = L"unchanged";
            const bool found = NetworkAdapterUtil::GetEthernetMAC(address);
            setrlimit(RLIMIT_NOFILE, &old);
            std::printf("%s %ls\n", found ? "true" : "false", address.c_str());
        }
        // Output to a pipe is buffered and _exit() does not flush it.
        std::fflush(stdout);
        _exit(0);
    }
    const std::string result = outputOf(child, pipeFds);
    EXPECT_EQ(result,
              "IOServiceMatching returned a NULL dictionary.\nfalse unchanged\n"
              "CFDictionaryCreateMutable returned a NULL dictionary.\nfalse unchanged\n");
}

}  // namespace

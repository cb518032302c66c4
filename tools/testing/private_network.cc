#include "testing/private_network.h"

#include <errno.h>
#include <sched.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorn::testing {

bool ip(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool enterPrivateNetwork(std::string* why) {
    if (unshare(CLONE_NEWNET) != 0) {
        *why = std::string("unshare(CLONE_NEWNET) failed: ") + strerror(errno);
        return false;
    }
    if (!ip({"link", "set", "lo", "up"})) {
        *why = "the ip command is missing or failed";
        return false;
    }
    // Some machines (containers, kernels without the module) give no veth.
    if (!ip({"link", "add", "vprobe", "type", "veth", "peer", "name", "vprobe2"}) ||
        !ip({"link", "del", "vprobe"})) {
        *why = "veth devices cannot be made here";
        return false;
    }
    return true;
}

bool canEnterPrivateNetwork() {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool addVethPair() {
    return ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"}) &&
           ip({"addr", "add", "198.51.100.2/24", "dev", "va"}) && ip({"link", "set", "vb", "up"}) &&
           ip({"link", "set", "va", "up"});
}

}  // namespace vorn::testing

#include "spawn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace engine {

int SpawnChild(const ChildLaunch& launch) {
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls run.
    std::vector<char*> argv;
    for (const auto& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string temporary = "TMPDIR=" + launch.temporaryFolder;
    std::vector<char*> envp;
    for (char** variable = ::environ; *variable != nullptr; ++variable)
        if (launch.temporaryFolder.empty() || std::strncmp(*variable, "TMPDIR=", 7) != 0)
            envp.push_back(*variable);
    if (!launch.temporaryFolder.empty()) envp.push_back(const_cast<char*>(temporary.c_str()));
    envp.push_back(nullptr);
    int out = -1;
    if (!launch.inheritOutput) {
        // A log file that cannot be opened sends the output nowhere, never
        // onto this process's own streams.
        if (!launch.outputFile.empty())
            out = ::open(launch.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out < 0) out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t parent = getpid();
    // Descriptors are first moved above every target number, so that the
    // dup2 of one cannot overwrite another.
    pid_t pid = fork();
    if (pid < 0) {
        if (out >= 0) ::close(out);
        if (in >= 0) ::close(in);
        return -1;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        int moved[16];
        size_t count = launch.fds.size() < 16 ? launch.fds.size() : 16;
        for (size_t i = 0; i < count; ++i) moved[i] = fcntl(launch.fds[i].first, F_DUPFD, 64);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        for (size_t i = 0; i < count; ++i) dup2(moved[i], launch.fds[i].second);
        int keep = 2;
        for (size_t i = 0; i < count; ++i)
            if (launch.fds[i].second > keep) keep = launch.fds[i].second;
        close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
        for (int fd = 3; fd <= keep; ++fd) {
            bool wanted = false;
            for (size_t i = 0; i < count; ++i) wanted = wanted || launch.fds[i].second == fd;
            if (!wanted) ::close(fd);
        }
        execve(launch.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
    return pid;
}

void EndChild(int pid, double seconds) {
    if (pid <= 0) return;
    struct timespec step = {0, 5 * 1000 * 1000};
    int rounds = static_cast<int>(seconds / 0.005);
    for (int i = 0; i <= rounds; ++i) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return;
        nanosleep(&step, nullptr);
    }
    kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::vector<int> ProcessTree(int root) {
    std::map<int, std::vector<int>> children;
    if (DIR* dir = opendir("/proc")) {
        while (struct dirent* e = readdir(dir)) {
            int pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
            FILE* f = std::fopen(path, "r");
            if (!f) continue;
            char buf[512];
            size_t n = std::fread(buf, 1, sizeof buf - 1, f);
            std::fclose(f);
            buf[n] = 0;
            const char* close = std::strrchr(buf, ')');
            if (!close) continue;
            char state;
            int ppid;
            if (std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z')
                children[ppid].push_back(pid);
        }
        closedir(dir);
    }
    std::vector<int> tree;
    if (kill(root, 0) != 0) return tree;
    tree.push_back(root);
    for (size_t i = 0; i < tree.size(); ++i)
        for (int c : children[tree[i]]) tree.push_back(c);
    return tree;
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace engine

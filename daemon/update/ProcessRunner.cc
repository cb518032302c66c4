#include "daemon/update/ProcessRunner.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int SpawnProgram(const std::string& program, const std::vector<std::string>& argv, bool newSession,
                 pid_t& pid) {
    if (argv.empty()) return EINVAL;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The daemon's sockets are not close-on-exec; a script that outlives the
    // daemon would otherwise keep its listening sockets from the new one.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (newSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    int ret = posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return ret;
}

int RunProgramAndWait(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    pid_t pid;
    if (SpawnProgram(argv[0], argv, false, pid) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

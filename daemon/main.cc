// Wardsvcd, the installation's root daemon, started by launchd.

#include <cstdio>
#include <cstring>

#include "daemon/Wardsvcd.h"
#include "daemon/update/EnvManager.h"

namespace {
// Built while the program loads and destroyed at exit, the manager last.
EnvManager g_envManager;
Wardsvcd g_wardsvcd(g_envManager);

const char kUsage[] =
    "usage: Wardsvcd\n"
    "The installation's root daemon; launchd starts it with no arguments. It reads\n"
    "the console user's home and name from cur_home__Wardsvcd.txt and\n"
    "cur_user__Wardsvcd.txt in the install root, prints \"wait to create file -> FOLDER\"\n"
    "every 2 s until that user's log folder exists, then logs there (svcd_YYYYMMDD.xlog),\n"
    "listens on /Users/Shared/daemon-and-svcd.sock for the agent and answers the local\n"
    "web service on the port webPort of update.ini (9020). Every system path is taken\n"
    "under $VORN_ROOT when it is set. It runs until the agent sends \"exit\" or a\n"
    "self-update ends it, and then exits with status 1.\n"
    "  -h, --help  this text\n";

// Launchd passes nothing; a person who passes anything is asking, not starting.
bool refusesArguments(int argc, char** argv, int& status) {
    if (argc < 2) return false;
    const char* first = argv[1];
    if (std::strcmp(first, "-h") == 0 || std::strcmp(first, "--help") == 0) {
        std::fputs(kUsage, stdout);
        status = 0;
    } else {
        std::fprintf(stderr, "Wardsvcd: %s '%s'\n(Wardsvcd --help shows the usage)\n",
                     first[0] == '-' ? "unknown option" : "unexpected argument", first);
        status = 2;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    if (refusesArguments(argc, argv, status)) return status;
    Wardsvcd::instance()->initialize(argc, argv);
    Wardsvcd::instance()->execute();
    return 1;
}

// Wardsvcd, the installation's root daemon, started by launchd.

#include "daemon/Wardsvcd.h"
#include "daemon/update/EnvManager.h"

namespace {
// Built while the program loads and destroyed at exit, the manager last.
EnvManager g_envManager;
Wardsvcd g_wardsvcd(g_envManager);
}  // namespace

int main(int argc, char** argv) {
    Wardsvcd::instance()->initialize(argc, argv);
    Wardsvcd::instance()->execute();
    return 1;
}

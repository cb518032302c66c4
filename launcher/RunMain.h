#pragma once

namespace client {

// VornRoute's start, main loop and shutdown, in the order the launcher's
// design gives them. Returns 0.
int RunMain(int argc, char** argv);

}  // namespace client

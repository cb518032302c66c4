#pragma once

// The message channel peer tool (tools/tessel_peer) run as a second process
// (a ChildProcess), with pipes on its standard input and output, for tests that need the other
// end of a channel in another process: the agent of the launcher, the meeting
// side of a plug-in view. A test target gets the tool's path with
//   target_compile_definitions(<t> PRIVATE VORN_TESSEL_PEER_PATH="$<TARGET_FILE:vorn_tessel_peer>")
//   add_dependencies(<t> vorn_tessel_peer)

#include <sys/types.h>

#include <string>
#include <vector>

#include "testing/child_process.h"

namespace vorn::testing {

// The tool's output line for a text message of `type` that it received:
// "RECV type=0 len=N text".
std::string receivedLine(const std::string& text, unsigned type = 0);

class TesselPeer {
public:
    // Starts `tool` for the channel `channel` with the peer identity `peerId`
    // (the process inherits this one's environment, TESSEL_RUNTIME_DIR included).
    TesselPeer(const std::string& tool, const std::string& channel, const std::string& peerId);
    ~TesselPeer();  // QUIT, then waits for the exit
    TesselPeer(const TesselPeer&) = delete;
    TesselPeer& operator=(const TesselPeer&) = delete;

    // The tool's pid until quit() or kill() ends it, then -1.
    pid_t pid() const { return m_child.running() ? m_child.pid() : -1; }
    // Writes one command line ("SEND 0 text", "SENDHEX 'fram' 0102", "WAIT 5000").
    void command(const std::string& line);
    // The next output line that starts with `prefix` ("CONNECTED", "RECV",
    // "DISCONNECTED", "ERROR"), skipping others; empty after 20 s or at the
    // end of the output.
    std::string waitForLine(const std::string& prefix);
    // Every output line from here up to the `count`th one that starts with `prefix`.
    std::vector<std::string> linesUntil(const std::string& prefix, size_t count);
    // Sends QUIT, closes the input and gives the exit status.
    int quit();
    // Ends the tool with SIGKILL (it leaves its socket file behind) and waits.
    void kill();

private:
    ChildProcess m_child;
    size_t m_read = 0;  // output lines already taken
};

}  // namespace vorn::testing

#pragma once

// The real Wardsvcd in a test of its own: copied into the test root's install
// folder, so that the update.ini beside it, which names its web port, is the
// test's own; its home and log folder under the root, and the agent tool on
// its socket.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/tests/support/wardsvcd_test_support.h"
#include "testing/child_process.h"

namespace wardtest {

// Wardsvcd's and the agent's output and error are read; their input stays the test's.
constexpr int kDaemonStreams = ChildProcess::kOutput | ChildProcess::kErrors;
// The install folder, under the root.
extern const std::string kInstallFolder;

class WardsvcdProcessTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Rewrites update.ini: the web port, then `general` in the section
    // "General", then `sections`.
    void writeSettings(const std::string& general, const std::string& sections = "");
    void startWithLogFolder();
    // Sends each message as one block with the agent tool; true when all were written.
    bool agentSends(const std::vector<std::string>& messages);
    // A language command that the daemon visibly carries out: proof that it
    // reads the socket and routes what arrives.
    bool routesLanguage(bool chinese);
    // The link that the language command makes.
    std::string languageLink(bool chinese) const;
    void endWithExit();

    // The lines of the daemon's day files.
    std::vector<std::string> logLines();
    static int countContaining(const std::vector<std::string>& lines, const std::string& part);

    std::string m_program, m_logDir, m_socket;
    unsigned short m_port = 0;
    ChildProcess m_daemon;
};

}  // namespace wardtest

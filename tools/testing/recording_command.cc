#include "testing/recording_command.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "testing/test_root.h"

namespace vorn::testing {

RecordingCommand::RecordingCommand(const std::string& name) : m_record(root() + "/" + name + ".record") {
    const std::string bin = makeDir("bin");
    writeFile("bin/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + m_record + "'\n");
    ::chmod((bin + "/" + name).c_str(), 0755);
    const char* path = ::getenv("PATH");
    m_path = path != nullptr ? path : "";
    ::setenv("PATH", (bin + ":" + m_path).c_str(), 1);
}

RecordingCommand::~RecordingCommand() { ::setenv("PATH", m_path.c_str(), 1); }

std::string RecordingCommand::recorded() const { return readFile(m_record); }

std::string RecordingCommand::waitForLines(size_t lines) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const std::string record = recorded();
        if (static_cast<size_t>(std::count(record.begin(), record.end(), '\n')) >= lines ||
            std::chrono::steady_clock::now() >= end)
            return record;
        // A file that another process appends to has no event to wait on.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vorn::testing

#pragma once

// A stand-in for a program that the code under test finds by name on PATH
// (the desktop's "xdg-open"): while the object lives, a script of that name
// in the test root's bin/ folder comes first on PATH and appends the
// arguments of each run to a file, one a line.

#include <cstddef>
#include <string>

namespace vorn::testing {

class RecordingCommand {
public:
    explicit RecordingCommand(const std::string& name);
    RecordingCommand(const RecordingCommand&) = delete;
    RecordingCommand& operator=(const RecordingCommand&) = delete;
    // PATH as it was before.
    ~RecordingCommand();

    // What the runs have recorded so far.
    std::string recorded() const;
    // Waits until the record holds `lines` lines, 20 seconds at the most, and
    // returns it. The runs are processes of their own: their order is theirs.
    std::string waitForLines(size_t lines) const;

private:
    std::string m_record;
    std::string m_path;
};

}  // namespace vorn::testing

#pragma once

#include <string>

// How the update manager reports to the agent. Wardsvcd is the one
// implementation; the integer argument is 0 at every call site.
class ICommandProcess {
public:
    virtual void UpdateProcess(int, const std::string& text) = 0;
    virtual void UpdateError(int, const std::string& text) = 0;
    virtual void NotifyProcessExit(int) = 0;

protected:
    ~ICommandProcess() = default;
};

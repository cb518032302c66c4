#pragma once

#include <string>

class ICommandProcess;

// What Wardsvcd asks of its update manager. EnvManager is the real one; the
// daemon's tests give Wardsvcd a recording one.
class IUpdateManager {
public:
    virtual ~IUpdateManager() = default;

    // Stores the object that receives status and error reports.
    virtual void SetCommandProcess(ICommandProcess* process) = 0;
    // Whether initialize() has run.
    virtual bool getStartFlag() = 0;
    // Sets the start flag and starts the scheduler thread.
    virtual void initialize() = 0;
    // Selects the environment and starts a check thread; returns at once.
    virtual void checkUpdate(const std::string& env, const std::string& siteId, const std::string& userId,
                             const std::string& command) = 0;
    // Marks the running update as cancelled; returns at once.
    virtual void cancelInstall(bool cancel) = 0;
    // Ends the manager's threads and waits for them (a running check ends
    // first); Wardsvcd calls it before it goes. Later calls do nothing.
    virtual void stop() {}
};

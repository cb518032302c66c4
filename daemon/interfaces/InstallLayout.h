#pragma once

// Wardsvcd's install layout: every fixed name of the installed daemon, in one
// place that the daemon's other files (and the tools that play its peers)
// ask. Absolute paths are resolved under the root setting (system_path).

#include <string>

#include "system_path.h"

namespace WardSvc::Layout {

// Fixed absolute paths; each is only ever used through system_path().
constexpr const char* kInstallRootPath = "/Library/Application Support/Fenwrel/VornApp";
constexpr const char* kSocketFile = "/Users/Shared/daemon-and-svcd.sock";
constexpr const char* kCopyLogFolder = "/Library/Application Support/Fenwrel/temp";
constexpr const char* kAgentPlistFile = "/Library/LaunchAgents/com.fenwrel.mirvapp.plist";
constexpr const char* kDaemonPlistFile = "/Library/LaunchDaemons/com.fenwrel.wardsvcd.plist";

// Files in the install root: the console user and its home folder (written by
// the installer), the launcher command kept for the restart, the two copy
// scripts and the launchd property lists they install.
constexpr const char* kUserFile = "cur_user__Wardsvcd.txt";
constexpr const char* kHomeFile = "cur_home__Wardsvcd.txt";
constexpr const char* kCommandFile = "VornCommand.txt";
constexpr const char* kAgentCopyScript = "mirvappCopy.sh";
constexpr const char* kDaemonCopyScript = "wardsvcdCopy.sh";
constexpr const char* kAgentPlistName = "com.fenwrel.mirvapp.plist";
constexpr const char* kDaemonPlistName = "com.fenwrel.wardsvcd.plist";
// The launcher bundle that the daemon's restart opens, below the install root.
constexpr const char* kLauncherBundle = "Resources/6/60000/VornRoute.app";

// The daemon's settings, beside its executable.
constexpr const char* kSettingsFile = "update.ini";

// The daemon's log: the folder below the user's home and the file prefix.
constexpr const char* kLogFolder = "Library/Logs/Fenwrel";
constexpr const char* kLogPrefix = "svcd";

inline std::string InstallRoot() { return system_path(kInstallRootPath); }
inline std::string InstallPath(const std::string& name) { return InstallRoot() + "/" + name; }
inline std::string SocketPath() { return system_path(kSocketFile); }
inline std::string CopyLogPath(const std::string& name) {
    return system_path(std::string(kCopyLogFolder) + "/" + name);
}
inline std::string AgentPlistPath() { return system_path(kAgentPlistFile); }
inline std::string DaemonPlistPath() { return system_path(kDaemonPlistFile); }

}  // namespace WardSvc::Layout

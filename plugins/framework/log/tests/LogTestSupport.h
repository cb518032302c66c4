#pragma once

// Helpers of the plug-in log tests: a log folder under the test root, and
// the lines of the first file of a logger.

#include <string>
#include <vector>

namespace pluginlog_test {

// "<test root>/home/Library/Logs/Fenwrel" (not created); HOME is pointed at
// "<test root>/home".
std::string logFolder();

// The first file the sink writes for a stored path: ".log" -> ".0.log".
std::string firstFile(const std::string& storedPath);

// The stored path of the current logger (GetLogFileName).
std::string storedPath();

// The lines of a file; a final line feed ends the last line.
std::vector<std::string> readLines(const std::string& path);

// Names of the entries of a folder, sorted.
std::vector<std::string> entries(const std::string& folder);

// A sparse regular file of the given size and modification time (seconds).
void makeFile(const std::string& path, long long size, long long mtime);

}  // namespace pluginlog_test

#pragma once

#include <string>

// The main bundle of the running executable: the folder above "Contents/MacOS"
// when the executable lies in one, otherwise the folder that holds it (a plain
// executable such as the daemon). Empty when /proc/self/exe cannot be read.
std::string MainBundlePath();

// The same rule for the executable at `executable`.
std::string BundlePathForExecutable(const std::string& executable);

#pragma once

// The engine's use of the process's main run loop.

#include <functional>

namespace engine {

// Runs `task` on the main run loop in every mode, in posting order.
void PostToMain(std::function<void()> task);

// Main thread: serves the engine's work (and nothing queued for the default
// mode only) until `done` gives true or `seconds` have passed. True when done.
bool RunEngineUntil(const std::function<bool()>& done, double seconds);

bool OnMainThread();

}  // namespace engine

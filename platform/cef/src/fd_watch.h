#pragma once

// Calls back on the main run loop, in every mode, whenever a descriptor is
// readable (or has hung up). The descriptor stays the caller's.

#include <functional>
#include <memory>

namespace engine {

class FdWatch {
public:
    FdWatch(int fd, std::function<void()> onReadable);
    // Stops the callbacks; safe from inside one.
    ~FdWatch();
    FdWatch(const FdWatch&) = delete;
    FdWatch& operator=(const FdWatch&) = delete;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace engine

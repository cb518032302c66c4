#pragma once

// Calls back on the main run loop, in every mode, whenever a descriptor is
// readable (or has hung up), or once it is writable. The descriptor stays
// the caller's.

#include <functional>
#include <memory>

namespace engine {

class FdWatch {
public:
    enum Kind {
        kReadable,  // called each time there is something to read
        kWritable,  // called once when writable after each Arm()
    };

    FdWatch(int fd, std::function<void()> onReady, Kind kind = kReadable);
    // Stops the callbacks; safe from inside one.
    ~FdWatch();
    FdWatch(const FdWatch&) = delete;
    FdWatch& operator=(const FdWatch&) = delete;

    // A writable watch asks for its next callback; from any thread.
    void Arm();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace engine

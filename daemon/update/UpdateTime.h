#pragma once

#include <stdint.h>

// The next scheduled check of an environment, in seconds since the epoch.
class UpdateTime {
public:
    typedef int64_t (*Clock)();

    // Local midnight that begins tomorrow plus a spread of 0..17999 s.
    int64_t InitNextTime();
    // Strictly past the next time.
    bool IsArrivedUpdateTime();

    int64_t m_NextUpdateTime = 0;

    // The clock seam: tests replace the time source; null restores time().
    static void SetClock(Clock clock);
    static int64_t Now();
    // A spread of 0..17999 s drawn from the system's random source on every
    // call, so that machines started together do not all check at one second.
    static int RandomSpreadSeconds();
};

#include "daemon/update/UpdateTime.h"

#include <stdlib.h>
#include <sys/random.h>
#include <time.h>

#include <atomic>
#include <random>

#include "log/src/appender.h"
#include "xlogger/xlogger.h"

namespace {
std::atomic<UpdateTime::Clock> g_clock{nullptr};
}

void UpdateTime::SetClock(Clock clock) { g_clock = clock; }

int64_t UpdateTime::Now() {
    Clock clock = g_clock.load();
    return clock != nullptr ? clock() : static_cast<int64_t>(time(nullptr));
}

int64_t UpdateTime::InitNextTime() {
    time_t now = static_cast<time_t>(Now());
    struct tm local;
    localtime_r(&now, &local);
    local.tm_sec = 0;
    local.tm_min = 0;
    local.tm_hour = 0;
    local.tm_mday += 1;
    int64_t ret = static_cast<int64_t>(mktime(&local));
    m_NextUpdateTime = ret + RandomSpreadSeconds();
    xinfo2("EnvUpdate", "InitNextTime,ret:%0,m_NextUpdateTime:%1", static_cast<long long>(ret),
           static_cast<long long>(m_NextUpdateTime));
    appender_flush();
    return m_NextUpdateTime;
}

int UpdateTime::RandomSpreadSeconds() {
    constexpr uint32_t kSpread = 18000;
    // The largest multiple of kSpread below 2^32: draws above it are redrawn, so
    // every second of the spread is equally likely.
    constexpr uint32_t kLimit = UINT32_MAX - UINT32_MAX % kSpread;
    for (;;) {
        uint32_t value = 0;
        if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
            std::random_device device;
            value = device();
        }
        if (value < kLimit) return static_cast<int>(value % kSpread);
    }
}

bool UpdateTime::IsArrivedUpdateTime() {
    int64_t now = Now();
    if (m_NextUpdateTime < now) {
        xinfo2("EnvUpdate", "InitNextTime,Timestamp:%0 ,m_NextUpdateTime:%1", static_cast<long long>(now),
               static_cast<long long>(m_NextUpdateTime));
        return true;
    }
    return false;
}

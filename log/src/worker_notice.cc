#include "log/src/worker_notice.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "log/src/cpu_relax.h"
#include "time_utils.h"

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is the atomic itself");

uint32_t* FutexWord(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

// Sleeps while the word holds `expected`, until `deadline` (CLOCK_MONOTONIC).
void FutexWaitUntil(std::atomic<uint32_t>& word, uint32_t expected, const timespec& deadline) {
    syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, &deadline, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, FutexWord(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

bool Passed(const timespec& deadline) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

void WorkerNotice::Notify() {
    // Only the notice that makes the word pending wakes a sleeper: a later
    // one finds the waking done, or about to be.
    const uint32_t old = m_word.fetch_or(kPending, std::memory_order_acq_rel);
    if ((old & kSleeping) != 0 && (old & kPending) == 0) FutexWakeAll(m_word);
}

bool WorkerNotice::Wait(long ms, long spin_us) {
    if (ms < 0) ms = 0;
    if (spin_us > 0) {
        const timespec spin_end = monotonic_deadline_us(spin_us);
        for (unsigned i = 1; (m_word.load(std::memory_order_acquire) & kPending) == 0; ++i) {
            if (i % 64 == 0 && Passed(spin_end)) break;
            CpuRelax();
        }
    }
    const timespec deadline = monotonic_deadline_us(ms * 1000);
    uint32_t word = m_word.load(std::memory_order_acquire);
    while (true) {
        if ((word & kPending) != 0) {
            m_word.exchange(0, std::memory_order_acq_rel);
            return true;
        }
        if (Passed(deadline)) {
            // A notice that came meanwhile is taken too: the pass follows either way.
            return (m_word.exchange(0, std::memory_order_acq_rel) & kPending) != 0;
        }
        // Announce the sleep; a notice that lands first makes the exchange fail.
        if ((word & kSleeping) == 0 &&
            !m_word.compare_exchange_weak(word, word | kSleeping, std::memory_order_acq_rel))
            continue;
        // Returns at once if a notice changed the word since.
        FutexWaitUntil(m_word, word | kSleeping, deadline);
        word = m_word.load(std::memory_order_acquire);
    }
}

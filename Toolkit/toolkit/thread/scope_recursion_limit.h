#pragma once

// A per-thread nesting counter: one more while the object lives.
//
//   static Tss depth;
//   ScopeRecursionLimit limit(&depth);
//   if (limit.Get() > 1) ...  // entered again on this thread

#include <stdint.h>

#include "thread/tss.h"

class ScopeRecursionLimit {
public:
    explicit ScopeRecursionLimit(Tss* _tss) : tss_(_tss) {
        tss_->set(reinterpret_cast<void*>(reinterpret_cast<intptr_t>(tss_->get()) + 1));
    }
    ~ScopeRecursionLimit() {
        tss_->set(reinterpret_cast<void*>(reinterpret_cast<intptr_t>(tss_->get()) - 1));
    }

    intptr_t Get() const { return reinterpret_cast<intptr_t>(tss_->get()); }

private:
    ScopeRecursionLimit(const ScopeRecursionLimit&) = delete;
    ScopeRecursionLimit& operator=(const ScopeRecursionLimit&) = delete;

    Tss* tss_;
};

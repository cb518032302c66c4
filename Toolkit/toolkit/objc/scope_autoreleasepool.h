#pragma once

// The scope of an autorelease pool. There is no such pool on this platform, so
// the scope does nothing; it stays so that callers keep their shape.

class Scope_AutoReleasePool {
public:
    Scope_AutoReleasePool() {}
    ~Scope_AutoReleasePool() {}

private:
    Scope_AutoReleasePool(const Scope_AutoReleasePool&) = delete;
    Scope_AutoReleasePool& operator=(const Scope_AutoReleasePool&) = delete;
};

extern "C" void comm_export_symbols_3(void);

#pragma once

// Reference counting of the engine's objects. A count starts at 0; every
// holder (a CefRefPtr) adds one, and the release that brings it back to 0
// deletes the object. Counts are atomic, so references may cross threads.

#include <atomic>
#include <cstddef>
#include <utility>

class CefBaseRefCounted {
public:
    virtual void AddRef() const = 0;
    // True when this release deleted the object.
    virtual bool Release() const = 0;
    virtual bool HasOneRef() const = 0;
    virtual bool HasAtLeastOneRef() const = 0;

protected:
    virtual ~CefBaseRefCounted() {}
};

// The count itself, for IMPLEMENT_REFCOUNTING.
class CefRefCount {
public:
    CefRefCount() : m_count(0) {}
    void AddRef() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    bool Release() const { return m_count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    bool HasOneRef() const { return m_count.load(std::memory_order_acquire) == 1; }
    bool HasAtLeastOneRef() const { return m_count.load(std::memory_order_acquire) >= 1; }

private:
    mutable std::atomic<int> m_count;
};

// Put in the body of a class that derives from CefBaseRefCounted (directly or
// through an engine interface).
#define IMPLEMENT_REFCOUNTING(ClassName)                                             \
public:                                                                              \
    void AddRef() const override { ref_count_.AddRef(); }                            \
    bool Release() const override {                                                  \
        if (ref_count_.Release()) {                                                  \
            delete static_cast<const ClassName*>(this);                              \
            return true;                                                             \
        }                                                                            \
        return false;                                                                \
    }                                                                                \
    bool HasOneRef() const override { return ref_count_.HasOneRef(); }               \
    bool HasAtLeastOneRef() const override { return ref_count_.HasAtLeastOneRef(); } \
                                                                                     \
private:                                                                             \
    CefRefCount ref_count_

// A holder of one reference.
template <class T>
class CefRefPtr {
public:
    CefRefPtr() : m_ptr(nullptr) {}
    CefRefPtr(std::nullptr_t) : m_ptr(nullptr) {}
    CefRefPtr(T* p) : m_ptr(p) {
        if (m_ptr) m_ptr->AddRef();
    }
    CefRefPtr(const CefRefPtr& r) : CefRefPtr(r.m_ptr) {}
    template <class U>
    CefRefPtr(const CefRefPtr<U>& r) : CefRefPtr(r.get()) {}
    CefRefPtr(CefRefPtr&& r) noexcept : m_ptr(r.m_ptr) { r.m_ptr = nullptr; }
    ~CefRefPtr() {
        if (m_ptr) m_ptr->Release();
    }

    CefRefPtr& operator=(T* p) {
        if (p) p->AddRef();
        T* old = m_ptr;
        m_ptr = p;
        if (old) old->Release();
        return *this;
    }
    CefRefPtr& operator=(const CefRefPtr& r) { return *this = r.m_ptr; }
    CefRefPtr& operator=(CefRefPtr&& r) noexcept {
        std::swap(m_ptr, r.m_ptr);
        return *this;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    operator T*() const { return m_ptr; }

private:
    T* m_ptr;
};

// Holders order and compare by the pointer they hold.
template <class T, class U>
bool operator<(const CefRefPtr<T>& a, const CefRefPtr<U>& b) {
    return a.get() < b.get();
}
template <class T, class U>
bool operator==(const CefRefPtr<T>& a, const CefRefPtr<U>& b) {
    return a.get() == b.get();
}

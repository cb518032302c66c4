#pragma once

// A task for Thread: any callable taking no arguments, such as a plain
// function or a bound call (std::bind) with its arguments stored by value.

#include <type_traits>

class Runnable {
public:
    virtual ~Runnable() {}
    virtual void run() = 0;
};

namespace detail {

template <class T>
class RunnableFunctor : public Runnable {
public:
    explicit RunnableFunctor(const T& f) : func_(f) {}
    void run() override { func_(); }

private:
    T func_;
};

template <class T>
struct TransformImplement {
    static Runnable* transform(const T& t) { return new RunnableFunctor<T>(t); }
};

template <class T>
Runnable* transform(const T& t) {
    return TransformImplement<typename std::decay<T>::type>::transform(t);
}

}  // namespace detail

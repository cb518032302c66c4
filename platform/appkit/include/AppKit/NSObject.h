#pragma once

// The base of the Cocoa layer: objects that answer actions by selector name,
// a class registry for objects made from a nib, and work performed on the
// main thread's run loop.
//
// A selector is the action's name as Cocoa spells it ("quit:"). A class
// answers the selectors it registers with addAction; NSApplication sends an
// action with no target to the first object of the responder chain that
// answers it.
//
// Ownership is explicit: whoever makes an object deletes it (release()).

#include <functional>
#include <map>
#include <string>

typedef std::string SEL;

class NSObject {
public:
    NSObject() = default;
    virtual ~NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    void release() { delete this; }

    bool respondsToSelector(const SEL& selector) const;
    // Runs the action; false when this object does not answer it.
    bool performSelector(const SEL& selector, NSObject* argument = nullptr);
    // Queues the action on the main run loop; with `waitUntilDone` the caller
    // waits for it (on the main thread itself it runs at once).
    void performSelectorOnMainThread(const SEL& selector, NSObject* argument, bool waitUntilDone);

    // Called on every object of a nib once all of them are made and connected.
    virtual void awakeFromNib() {}
    // Connects the nib outlet `name`; false when the class has no such outlet.
    virtual bool setOutlet(const std::string& name, NSObject* value);

protected:
    void addAction(const SEL& selector, std::function<void(NSObject* sender)> action);

private:
    std::map<SEL, std::function<void(NSObject*)>> m_actions;
};

// The classes a nib may name.
void NSRegisterClass(const std::string& name, std::function<NSObject*()> make);
NSObject* NSCreateObjectOfClass(const std::string& name);

template <class T>
struct NSClassRegistration {
    explicit NSClassRegistration(const char* name) {
        NSRegisterClass(name, [] { return static_cast<NSObject*>(new T()); });
    }
};

// Work on the main thread: the main run loop runs `block` on its next turn in
// the default mode (not while a layer runs the loop nested in a mode of its own).
// With `wait` the caller blocks until it ran (at once when called on the main thread).
void NSPerformOnMainThread(std::function<void()> block, bool wait = false);
bool NSIsMainThread();

#pragma once

// Apple events as the application receives them: the get-URL event ('GURL',
// 'GURL') with its URL as the direct object ('----').

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "AppKit/NSObject.h"

typedef uint32_t AEEventClass;
typedef uint32_t AEEventID;
typedef uint32_t AEKeyword;

constexpr uint32_t NSFourCharCode(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}
constexpr AEEventClass kInternetEventClass = NSFourCharCode("GURL");
constexpr AEEventID kAEGetURL = NSFourCharCode("GURL");
constexpr AEKeyword keyDirectObject = NSFourCharCode("----");

class NSAppleEventDescriptor : public NSObject {
public:
    NSAppleEventDescriptor(AEEventClass eventClass, AEEventID eventID) : m_class(eventClass), m_id(eventID) {}
    AEEventClass eventClass() const { return m_class; }
    AEEventID eventID() const { return m_id; }
    void setParam(AEKeyword keyword, const std::string& value) { m_params[keyword] = value; }
    // The parameter's string value; null when the event has none.
    const std::string* paramStringForKeyword(AEKeyword keyword) const;

private:
    AEEventClass m_class;
    AEEventID m_id;
    std::map<AEKeyword, std::string> m_params;
};

class NSAppleEventManager {
public:
    static NSAppleEventManager* sharedAppleEventManager();
    // `handler` gets `selector` with the event as its argument.
    void setEventHandler(NSObject* handler, const SEL& selector, AEEventClass eventClass, AEEventID eventID);
    // Forgets every registration of `handler` (an object that goes away).
    void removeEventHandlersOf(NSObject* handler);
    // Delivers the event to its handler; false when none is registered.
    bool dispatch(NSAppleEventDescriptor* event);

private:
    std::map<std::pair<AEEventClass, AEEventID>, std::pair<NSObject*, SEL>> m_handlers;
};

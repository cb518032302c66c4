/*
 * Routes Apple events to registered objects. A handler and a selector are stored under the pair of
 * event class and event ID, and dispatch looks that pair up and performs the selector with the
 * event as its argument.
 */
#include "AppKit/NSAppleEventManager.h"

const std::string* NSAppleEventDescriptor::paramStringForKeyword(AEKeyword keyword) const {
    auto it = m_params.find(keyword);
    return it == m_params.end() ? nullptr : &it->second;
}

NSAppleEventManager* NSAppleEventManager::sharedAppleEventManager() {
    static NSAppleEventManager* manager = new NSAppleEventManager;
    return manager;
}

void NSAppleEventManager::setEventHandler(NSObject* handler, const SEL& selector, AEEventClass eventClass,
                                          AEEventID eventID) {
    // A second registration for the same pair replaces the first.
    m_handlers[{eventClass, eventID}] = {handler, selector};
}

bool NSAppleEventManager::dispatch(NSAppleEventDescriptor* event) {
    auto it = m_handlers.find({event->eventClass(), event->eventID()});
    if (it == m_handlers.end() || it->second.first == nullptr) return false;
    return it->second.first->performSelector(it->second.second, event);
}

void NSAppleEventManager::removeEventHandlersOf(NSObject* handler) {
    // erase returns the entry after the removed one, so the loop must not advance again.
    for (auto it = m_handlers.begin(); it != m_handlers.end();)
        it = it->second.first == handler ? m_handlers.erase(it) : std::next(it);
}

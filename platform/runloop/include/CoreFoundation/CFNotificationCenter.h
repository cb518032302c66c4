#pragma once

// Notification centres. A poster names a notification and, optionally, the
// object it is about; every observer that joined for that name (or for every
// name) and that object (or for any object) is called at once, on the posting
// thread, in the order the observers joined. The process has one centre, the
// local centre.
//
// Thread-safe: observers may join, leave and post from any thread, from
// inside a callback too. An observer that leaves is not called again: leaving
// waits until a call to it that runs on another thread has returned.

#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFString.h"

typedef struct __CFNotificationCenter* CFNotificationCenterRef;
typedef CFStringRef CFNotificationName;

typedef void (*CFNotificationCallback)(CFNotificationCenterRef center, void* observer,
                                       CFNotificationName name, const void* object, CFDictionaryRef userInfo);

// Kept for the callers' shape: the local centre is never suspended, so every
// observer is called at once whatever it asked.
typedef enum {
    CFNotificationSuspensionBehaviorDrop = 1,
    CFNotificationSuspensionBehaviorCoalesce = 2,
    CFNotificationSuspensionBehaviorHold = 3,
    CFNotificationSuspensionBehaviorDeliverImmediately = 4,
} CFNotificationSuspensionBehavior;

CFNotificationCenterRef CFNotificationCenterGetLocalCenter(void);

// `observer` is only the key the observer is known by (passed back to its
// callback); names match by their text, objects by identity. A null `name` or
// `object` matches every name or object.
void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callBack, CFStringRef name, const void* object,
                                     CFNotificationSuspensionBehavior suspensionBehavior);
// Ends what `observer` joined for `name` and `object`; null ends it for every
// name or object.
void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer,
                                        CFNotificationName name, const void* object);

// Calls the observers of `name` and `object` before it returns. `userInfo` is
// passed on as it is; `deliverImmediately` changes nothing on the local centre.
void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFNotificationName name,
                                          const void* object, CFDictionaryRef userInfo,
                                          Boolean deliverImmediately);

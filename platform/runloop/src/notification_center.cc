#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreFoundation/CFNotificationCenter.h"
#include "cf_types_internal.h"

struct __CFNotificationCenter : CFRuntimeObject {
    struct Observation {
        unsigned long long id;
        const void* observer;
        CFNotificationCallback callBack;
        bool anyName;
        std::string name;
        const void* object;  // null: any object
    };
    // A callback running now, so that an observer leaving on another thread
    // can wait for it.
    struct Call {
        const void* observer;
        std::thread::id thread;
    };

    std::mutex mutex;
    std::condition_variable callEnded;
    std::vector<Observation> observations;  // in the order they joined
    std::vector<Call> calls;
    unsigned long long nextId = 1;
};

namespace {

bool busyElsewhere(const __CFNotificationCenter& center, const void* observer) {
    for (const auto& call : center.calls)
        if (call.observer == observer && call.thread != std::this_thread::get_id()) return true;
    return false;
}

}  // namespace

CFNotificationCenterRef CFNotificationCenterGetLocalCenter(void) {
    static __CFNotificationCenter* const local = [] {
        auto* center = new __CFNotificationCenter;
        cfMakeImmortal(center);
        return center;
    }();
    return local;
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callBack, CFStringRef name, const void* object,
                                     CFNotificationSuspensionBehavior) {
    const std::string* text = name != nullptr ? cfStringText(name) : nullptr;
    if (center == nullptr || callBack == nullptr || (name != nullptr && text == nullptr)) return;
    std::lock_guard<std::mutex> hold(center->mutex);
    center->observations.push_back({center->nextId++, observer, callBack, text == nullptr,
                                    text != nullptr ? *text : std::string(), object});
}

void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer,
                                        CFNotificationName name, const void* object) {
    const std::string* text = name != nullptr ? cfStringText(name) : nullptr;
    if (center == nullptr || (name != nullptr && text == nullptr)) return;
    std::unique_lock<std::mutex> hold(center->mutex);
    auto& all = center->observations;
    for (auto it = all.begin(); it != all.end();) {
        const bool match = it->observer == observer &&
                           (text == nullptr || (!it->anyName && it->name == *text)) &&
                           (object == nullptr || it->object == object);
        it = match ? all.erase(it) : it + 1;
    }
    center->callEnded.wait(hold, [&] { return !busyElsewhere(*center, observer); });
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFNotificationName name,
                                          const void* object, CFDictionaryRef userInfo, Boolean) {
    const std::string* text = cfStringText(name);
    if (center == nullptr || text == nullptr) return;
    std::vector<unsigned long long> matching;
    {
        std::lock_guard<std::mutex> hold(center->mutex);
        for (const auto& each : center->observations)
            if ((each.anyName || each.name == *text) && (each.object == nullptr || each.object == object))
                matching.push_back(each.id);
    }
    // Each call is looked up again: a callback may have removed a later observer.
    for (unsigned long long id : matching) {
        const void* observer = nullptr;
        CFNotificationCallback callBack = nullptr;
        {
            std::lock_guard<std::mutex> hold(center->mutex);
            for (const auto& each : center->observations)
                if (each.id == id) {
                    observer = each.observer;
                    callBack = each.callBack;
                }
            if (callBack == nullptr) continue;
            center->calls.push_back({observer, std::this_thread::get_id()});
        }
        callBack(center, const_cast<void*>(observer), name, object, userInfo);
        std::lock_guard<std::mutex> hold(center->mutex);
        auto& calls = center->calls;
        for (auto it = calls.begin(); it != calls.end(); ++it)
            if (it->observer == observer && it->thread == std::this_thread::get_id()) {
                calls.erase(it);
                break;
            }
        center->callEnded.notify_all();
    }
}

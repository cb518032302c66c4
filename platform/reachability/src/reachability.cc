/*
 * Tells whether an address or a name can be reached, once on request or as reports to a callback
 * while a target is scheduled. currentFlags computes an answer from fed flags, a name lookup or a
 * route lookup. A scheduled target sits either on a run loop, with a descriptor source and a feed
 * source, or on a dispatch queue, with a listener thread. Both ways end in deliver, which
 * recomputes the flags and calls out only when they differ from m_last. Where both locks are
 * needed, the registry's is taken before a target's, so enlist and delist are called with no
 * target lock held.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreFoundation/CFFileDescriptor.h"
#include "CoreFoundation/CFRuntime.h"
#include "SystemConfiguration/SCNetworkReachabilityFeed.h"
#include "feed.h"
#include "kernel_routes.h"

// One target and its schedule. At most one of m_loop and m_queue is set at a time, and the
// scheduling functions check both under m_lock before they set either.
struct OpaqueSCNetworkReachability : CFRuntimeObject {
    // Runs when the last reference goes. The layer holds a reference while the target is
    // scheduled, so by now m_listener has been joined and no source points here.
    ~OpaqueSCNetworkReachability() override {
        if (m_context.release != nullptr) m_context.release(m_context.info);
    }

    // These three are written only while the target is created, so they are read without the lock.
    bool m_byName = false;
    struct sockaddr_storage m_address = {};
    std::string m_name;

    std::mutex m_lock;  // guards everything below
    SCNetworkReachabilityCallBack m_callout = nullptr;
    SCNetworkReachabilityContext m_context = {};
    SCNetworkReachabilityFlags m_last = 0;  // the flags last reported (or the baseline)
    // Scheduled on a run loop: the change descriptor's source and the source a
    // fed change signals, in each of m_modes.
    CFRunLoopRef m_loop = nullptr;
    // Empty exactly while m_loop is null: the first mode sets the loop and removing the last one
    // clears it.
    std::vector<std::string> m_modes;
    CFFileDescriptorRef m_descriptor = nullptr;
    CFRunLoopSourceRef m_changeSource = nullptr;
    CFRunLoopSourceRef m_feedSource = nullptr;
    // Scheduled on a queue: a listener thread that reads the change descriptor
    // and queues the recomputation.
    dispatch_queue_t m_queue = nullptr;
    std::thread m_listener;
    // Both descriptors are open while m_queue is set and -1 otherwise. Writing to m_stopFd ends
    // the listener thread.
    int m_changeFd = -1;
    int m_stopFd = -1;
    bool m_pending = false;  // a recomputation is queued
};

namespace screach {
namespace {

// The targets that are scheduled, for the fed changes. Each holds a reference
// that the layer owns, so that a target here is alive while the lock is held.
struct Registry {
    std::mutex lock;
    std::vector<SCNetworkReachabilityRef> targets;
};

Registry& registry() {
    static Registry* r = new Registry;  // used until the process ends
    return *r;
}

// Called once per schedule, after the target's lock is released. Taking the registry lock inside
// it could deadlock with notifyScheduledTargets, which nests the two the other way round.
void enlist(SCNetworkReachabilityRef t) {
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().targets.push_back(t);
}

// Waits for a running notifyScheduledTargets. Once it returns, no feed notification can reach the
// target, so its sources and the layer's reference may be released.
void delist(SCNetworkReachabilityRef t) {
    std::lock_guard<std::mutex> guard(registry().lock);
    auto& list = registry().targets;
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
}

// Gives the flags of the first resolved address that is reachable. With two addresses, the first
// without a route and the second reachable, the second one's flags are returned. If the kernel
// answers but none is reachable, the result is true with 0; it is false only when no address could
// be asked about.
bool flagsForName(const std::string& name, SCNetworkReachabilityFlags* flags) {
    *flags = 0;
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return true;  // no such name, or no answer: 0
    bool asked = false;
    for (struct addrinfo* a = found; a != nullptr; a = a->ai_next) {
        SCNetworkReachabilityFlags f = 0;
        if (!kernelFlagsForAddress(a->ai_addr, &f)) continue;
        asked = true;
        if (f & kSCNetworkReachabilityFlagsReachable) {
            *flags = f;
            break;
        }
    }
    freeaddrinfo(found);
    return asked;
}

// Fed flags take precedence over the target's own address or name. For a name this can block in
// the resolver, so callers do not hold the target's lock here.
bool currentFlags(SCNetworkReachabilityRef t, SCNetworkReachabilityFlags* flags) {
    if (fedFlags(flags)) return true;
    if (t->m_byName) return flagsForName(t->m_name, flags);
    return kernelFlagsForAddress(reinterpret_cast<const struct sockaddr*>(&t->m_address), flags);
}

// Reads fields guarded by m_lock, so the caller holds it.
bool scheduled(SCNetworkReachabilityRef t) { return t->m_loop != nullptr || t->m_queue != nullptr; }

// Recomputes the flags and reports a change. Runs on the target's loop or
// queue, so reports of one target never overlap.
void deliver(SCNetworkReachabilityRef t) {
    SCNetworkReachabilityFlags flags = 0;
    currentFlags(t, &flags);
    SCNetworkReachabilityCallBack callout;
    void* info;
    {
        std::lock_guard<std::mutex> guard(t->m_lock);
        // Unscheduling clears m_loop or m_queue first, so a recomputation that was already under
        // way stops here. Equal flags stop here too: several kernel messages for one new route
        // give one report.
        if (!scheduled(t) || flags == t->m_last) return;
        t->m_last = flags;
        callout = t->m_callout;
        info = t->m_context.info;
    }
    // Called without the lock, which is not recursive, so the callback may itself change the
    // callback or the schedule of this target.
    if (callout != nullptr) callout(t, flags, info);
}

// Queues one recomputation on the target's queue, unless one is queued.
// Called with the target's lock held.
void queueDelivery(SCNetworkReachabilityRef t) {
    // A burst of changes collapses into one block: ten changes before the block runs cause one
    // recomputation, which sees the state after all ten.
    if (t->m_queue == nullptr || t->m_pending) return;
    t->m_pending = true;
    // Keeps the target alive until the block has run, even if it is unscheduled and released
    // meanwhile.
    CFRetain(t);
    dispatch_async(t->m_queue, [t] {
        {
            std::lock_guard<std::mutex> guard(t->m_lock);
            // Cleared before the flags are computed, so a change that arrives during the
            // computation queues another block and is not lost.
            t->m_pending = false;
        }
        deliver(t);
        CFRelease(t);
    });
}

// The choice is made when a target is scheduled and holds until it is unscheduled: with a feed
// file the target watches that file, otherwise the kernel.
int openChangeDescriptor() { return feedFile().empty() ? openChangeListener() : openFeedWatch(); }

void onChange(CFFileDescriptorRef f, CFOptionFlags, void* info) {
    // Drained before the flags are recomputed. The other way round, a change between the two steps
    // would be thrown away unseen.
    drainChanges(CFFileDescriptorGetNativeDescriptor(f));
    // CFFileDescriptor callbacks fire once for each time they are enabled, so without this the
    // first change would be the last one noticed.
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    deliver(static_cast<SCNetworkReachabilityRef>(info));
}

void onFed(void* info) { deliver(static_cast<SCNetworkReachabilityRef>(info)); }

// Body of the listener thread. It uses the target without a reference of its own, because
// unscheduling joins the thread before it drops the layer's reference.
void listenForChanges(SCNetworkReachabilityRef t, int changeFd, int stopFd) {
    struct pollfd fds[2] = {{changeFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        // Looked at before the change descriptor, so a stop request wins when both are ready.
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return;
        drainChanges(changeFd);
        std::lock_guard<std::mutex> guard(t->m_lock);
        queueDelivery(t);
    }
}

}  // namespace

// Only queues a block or signals a source for each target, so no callback runs on the calling
// thread from here.
void notifyScheduledTargets() {
    std::lock_guard<std::mutex> guard(registry().lock);
    for (SCNetworkReachabilityRef t : registry().targets) {
        CFRunLoopSourceRef source = nullptr;
        {
            std::lock_guard<std::mutex> targetGuard(t->m_lock);
            queueDelivery(t);
            // Stays valid after the target's lock is released: unscheduling calls delist before it
            // releases the source, and delist needs the registry lock held here.
            source = t->m_feedSource;
        }
        if (source != nullptr) CFRunLoopSourceSignal(source);
    }
}

}  // namespace screach

using namespace screach;

// Copies as many bytes as the family calls for, so the caller must supply a full sockaddr_in or
// sockaddr_in6. A null address or another family gives null.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(CFAllocatorRef,
                                                                const struct sockaddr* address) {
    if (address == nullptr) return nullptr;
    size_t length;
    if (address->sa_family == AF_INET)
        length = sizeof(struct sockaddr_in);
    else if (address->sa_family == AF_INET6)
        length = sizeof(struct sockaddr_in6);
    else
        return nullptr;
    auto* t = new OpaqueSCNetworkReachability;
    memcpy(&t->m_address, address, length);
    return t;
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(CFAllocatorRef, const char* nodename) {
    if (nodename == nullptr || *nodename == '\0') return nullptr;
    auto* t = new OpaqueSCNetworkReachability;
    // A numeric name is the address itself.
    auto* in = reinterpret_cast<struct sockaddr_in*>(&t->m_address);
    auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&t->m_address);
    if (inet_pton(AF_INET, nodename, &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
    } else if (inet_pton(AF_INET6, nodename, &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
    } else {
        t->m_byName = true;
        t->m_name = nodename;
    }
    return t;
}

// Computes on the caller's thread and leaves m_last alone, so asking does not swallow a report
// that is still due.
Boolean SCNetworkReachabilityGetFlags(SCNetworkReachabilityRef t, SCNetworkReachabilityFlags* flags) {
    if (t == nullptr || flags == nullptr) return false;
    return currentFlags(t, flags);
}

Boolean SCNetworkReachabilitySetCallback(SCNetworkReachabilityRef t, SCNetworkReachabilityCallBack callout,
                                         SCNetworkReachabilityContext* context) {
    if (t == nullptr) return false;
    SCNetworkReachabilityContext fresh = {};
    if (callout != nullptr && context != nullptr) {
        fresh = *context;
        // The new info is retained before the old one is released, so setting the same info again
        // can not drop its count to zero in between. Without a callout the context is ignored and
        // nothing is retained.
        if (fresh.retain != nullptr) fresh.info = const_cast<void*>(fresh.retain(context->info));
    }
    SCNetworkReachabilityContext old;
    {
        std::lock_guard<std::mutex> guard(t->m_lock);
        old = t->m_context;
        t->m_callout = callout;
        t->m_context = fresh;
    }
    if (old.release != nullptr) old.release(old.info);
    return true;
}

// The first mode opens the descriptor and builds both sources; later modes on the same loop share
// them. Repeating a mode succeeds without effect, while another loop or a queue is refused.
Boolean SCNetworkReachabilityScheduleWithRunLoop(SCNetworkReachabilityRef t, CFRunLoopRef rl,
                                                 CFRunLoopMode mode) {
    if (t == nullptr || rl == nullptr || mode == nullptr) return false;
    CFRunLoopSourceRef changeSource = nullptr, feedSource = nullptr;
    CFFileDescriptorRef descriptor = nullptr;
    bool first;
    {
        std::lock_guard<std::mutex> guard(t->m_lock);
        if (t->m_queue != nullptr || (t->m_loop != nullptr && t->m_loop != rl)) return false;
        if (std::find(t->m_modes.begin(), t->m_modes.end(), mode) != t->m_modes.end()) return true;
        first = t->m_loop == nullptr;
        if (!first) {
            t->m_modes.push_back(mode);
            changeSource = t->m_changeSource;
            feedSource = t->m_feedSource;
            // Own references for the work after the lock, since another thread may unschedule the
            // target meanwhile.
            CFRetain(changeSource);
            CFRetain(feedSource);
        }
    }
    if (first) {
        int fd = openChangeDescriptor();
        if (fd < 0) return false;
        // No retain hooks: the raw pointer holds because of the layer's reference taken below.
        CFFileDescriptorContext fdContext = {0, t, nullptr, nullptr, nullptr};
        descriptor = CFFileDescriptorCreate(nullptr, fd, true, onChange, &fdContext);
        changeSource = CFFileDescriptorCreateRunLoopSource(nullptr, descriptor, 0);
        CFRunLoopSourceContext feedContext = {};
        feedContext.info = t;
        feedContext.perform = onFed;
        feedSource = CFRunLoopSourceCreate(nullptr, 0, &feedContext);
        SCNetworkReachabilityFlags baseline = 0;
        // Taken after the descriptor is open, so a change that comes later is already waiting in
        // it.
        currentFlags(t, &baseline);
        {
            std::lock_guard<std::mutex> guard(t->m_lock);
            if (t->m_loop != nullptr || t->m_queue != nullptr) {  // another thread was faster
                CFFileDescriptorInvalidate(descriptor);
                CFRelease(descriptor);
                CFRelease(changeSource);
                CFRelease(feedSource);
                return false;
            }
            CFRetain(t);  // the layer's reference while scheduled
            t->m_last = baseline;
            t->m_loop = rl;
            t->m_modes.push_back(mode);
            t->m_descriptor = descriptor;
            t->m_changeSource = changeSource;
            t->m_feedSource = feedSource;
            // The references from creation now belong to the fields; these extra ones cover the
            // use below.
            CFRetain(changeSource);
            CFRetain(feedSource);
        }
        enlist(t);
    }
    CFRunLoopAddSource(rl, changeSource, mode);
    CFRunLoopAddSource(rl, feedSource, mode);
    if (first) CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
    CFRelease(changeSource);
    CFRelease(feedSource);
    return true;
}

// Removes one mode and takes the whole schedule apart with the last one. With two modes scheduled,
// the first call only removes the sources from its mode and the second closes the descriptor.
Boolean SCNetworkReachabilityUnscheduleFromRunLoop(SCNetworkReachabilityRef t, CFRunLoopRef rl,
                                                   CFRunLoopMode mode) {
    if (t == nullptr || rl == nullptr || mode == nullptr) return false;
    CFRunLoopSourceRef changeSource, feedSource;
    CFFileDescriptorRef descriptor = nullptr;
    bool last;
    {
        std::lock_guard<std::mutex> guard(t->m_lock);
        auto it = std::find(t->m_modes.begin(), t->m_modes.end(), mode);
        if (t->m_loop != rl || it == t->m_modes.end()) return false;
        t->m_modes.erase(it);
        changeSource = t->m_changeSource;
        feedSource = t->m_feedSource;
        last = t->m_modes.empty();
        // On the last mode the fields' references move to the locals, otherwise new ones are
        // taken. Either way the releases at the end balance.
        if (last) {
            t->m_loop = nullptr;
            descriptor = t->m_descriptor;
            t->m_descriptor = nullptr;
            t->m_changeSource = nullptr;
            t->m_feedSource = nullptr;
        } else {
            CFRetain(changeSource);
            CFRetain(feedSource);
        }
    }
    CFRunLoopRemoveSource(rl, changeSource, mode);
    CFRunLoopRemoveSource(rl, feedSource, mode);
    if (last) {
        delist(t);
        CFFileDescriptorInvalidate(descriptor);  // closes the listener
        CFRunLoopSourceInvalidate(feedSource);
        CFRelease(descriptor);
    }
    CFRelease(changeSource);
    CFRelease(feedSource);
    // May destroy the target, so nothing touches it afterwards.
    if (last) CFRelease(t);
    return true;
}

// Null takes the target off its queue and succeeds even if it was on none. A target that is
// already on a queue accepts only that same queue again; moving it needs a null call first.
Boolean SCNetworkReachabilitySetDispatchQueue(SCNetworkReachabilityRef t, dispatch_queue_t queue) {
    if (t == nullptr) return false;
    if (queue == nullptr) {
        dispatch_queue_t old;
        std::thread listener;
        int changeFd, stopFd;
        {
            std::lock_guard<std::mutex> guard(t->m_lock);
            if (t->m_queue == nullptr) return true;
            old = t->m_queue;
            // Cleared before the thread is stopped, so from here on queueDelivery and deliver do
            // nothing for this target.
            t->m_queue = nullptr;
            listener = std::move(t->m_listener);
            changeFd = t->m_changeFd;
            stopFd = t->m_stopFd;
            t->m_changeFd = t->m_stopFd = -1;
        }
        delist(t);
        uint64_t one = 1;
        ssize_t n = write(stopFd, &one, sizeof(one));
        (void)n;
        // Joined without the lock, because the listener may be waiting for it in queueDelivery.
        // The descriptors are closed only after that, since a closed number could be reused while
        // still being polled.
        listener.join();
        close(changeFd);
        close(stopFd);
        // Recomputations still queued find the target unscheduled and report nothing.
        dispatch_release(old);
        CFRelease(t);
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(t->m_lock);
        if (t->m_loop != nullptr) return false;
        if (t->m_queue != nullptr) return t->m_queue == queue;
    }
    int changeFd = openChangeDescriptor();
    if (changeFd < 0) return false;
    int stopFd = eventfd(0, EFD_CLOEXEC);
    if (stopFd < 0) {
        close(changeFd);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(t->m_lock);
        if (t->m_loop != nullptr || t->m_queue != nullptr) {  // another thread was faster
            close(changeFd);
            close(stopFd);
            return false;
        }
        CFRetain(t);  // the layer's reference while scheduled
        dispatch_retain(queue);
        t->m_queue = queue;
        t->m_changeFd = changeFd;
        t->m_stopFd = stopFd;
        // The baseline is taken on the queue, before any change is looked at,
        // so that a name is resolved there and not on the caller's thread.
        t->m_pending = true;
        // Belongs to the baseline block, which releases it when done.
        CFRetain(t);
        dispatch_async(queue, [t] {
            {
                // A change from now on queues a recomputation behind this block.
                std::lock_guard<std::mutex> guard(t->m_lock);
                t->m_pending = false;
            }
            SCNetworkReachabilityFlags baseline = 0;
            currentFlags(t, &baseline);
            {
                std::lock_guard<std::mutex> guard(t->m_lock);
                t->m_last = baseline;
            }
            CFRelease(t);
        });
        // Started under the lock, so whoever finds m_queue set also finds the thread to join.
        t->m_listener = std::thread(listenForChanges, t, changeFd, stopFd);
    }
    enlist(t);
    return true;
}

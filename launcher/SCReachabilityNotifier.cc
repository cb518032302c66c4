#include "launcher/SCReachabilityNotifier.h"

#include <SystemConfiguration/SystemConfiguration.h>

#include <mutex>

namespace ybclient {
namespace {

class SCReachabilityNotifier : public IReachabilityNotifier {
public:
    explicit SCReachabilityNotifier(const std::string& host)
        : m_target(SCNetworkReachabilityCreateWithName(nullptr, host.c_str())),
          m_queue(dispatch_queue_create("vorn.network-monitor", DISPATCH_QUEUE_SERIAL)) {}

    ~SCReachabilityNotifier() override {
        stopNotifier();
        if (m_target != nullptr) CFRelease(m_target);
        dispatch_release(m_queue);
    }

    bool startNotifier(FlagsCallback callback) override {
        if (m_target == nullptr) return false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_callback = std::move(callback);
        }
        SCNetworkReachabilityContext context{0, this, nullptr, nullptr, nullptr};
        if (!SCNetworkReachabilitySetCallback(m_target, &SCReachabilityNotifier::callout, &context))
            return false;
        if (!SCNetworkReachabilitySetDispatchQueue(m_target, m_queue)) return false;
        m_started = true;
        // Changes only are reported; the pages also hear the state at start.
        // A kernel that could not be asked says nothing of the network (its 0
        // is no "unreachable"): then the first change tells the state.
        dispatch_async(m_queue, [this] {
            SCNetworkReachabilityFlags flags = 0;
            if (SCNetworkReachabilityGetFlags(m_target, &flags)) deliver(flags);
        });
        return true;
    }

    void stopNotifier() override {
        // Once stopped (at shutdown) nothing is left to wait for at exit.
        if (!m_started) return;
        m_started = false;
        // What is queued (the report of the state at start) runs first; then
        // no change is reported, and one that is running has finished when
        // this returns.
        dispatch_sync(m_queue, [] {});
        if (m_target != nullptr) SCNetworkReachabilitySetDispatchQueue(m_target, nullptr);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_callback = nullptr;
        }
        dispatch_sync(m_queue, [] {});
    }

private:
    static void callout(SCNetworkReachabilityRef, SCNetworkReachabilityFlags flags, void* info) {
        static_cast<SCReachabilityNotifier*>(info)->deliver(flags);
    }

    void deliver(unsigned flags) {
        FlagsCallback callback;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            callback = m_callback;
        }
        if (callback) callback(flags);
    }

    SCNetworkReachabilityRef m_target;
    dispatch_queue_t m_queue;
    std::mutex m_lock;
    FlagsCallback m_callback;
    bool m_started = false;  // start and stop come from the main thread
};

}  // namespace

ReachabilityNotifierFactory SCReachabilityNotifiers() {
    return [](const std::string& host) -> std::unique_ptr<IReachabilityNotifier> {
        return std::make_unique<SCReachabilityNotifier>(host);
    };
}

}  // namespace ybclient

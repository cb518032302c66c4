#include "BundleSinks.h"

#include <algorithm>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <vector>

namespace logging = boost::log;

namespace bundle_sinks {

namespace {

// One per bundle (hidden, bound inside the bundle): its address tells the
// bundles apart.
const char kBundle = 0;

class AttachedSinks {
public:
    // Holding the core keeps it alive for the destructor, whichever static
    // the process ends first.
    AttachedSinks() : m_core(logging::core::get()) {}
    // The bundle is being unloaded (or the process ends): its sinks must not
    // outlive its code on the core.
    ~AttachedSinks() { removeAll(); }

    void add(const boost::shared_ptr<logging::sinks::sink>& sink) {
        m_core->add_sink(sink);
        if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end()) m_sinks.push_back(sink);
    }
    void remove(const boost::shared_ptr<logging::sinks::sink>& sink) {
        m_core->remove_sink(sink);
        m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), sink), m_sinks.end());
    }
    void removeAll() {
        if (m_sinks.empty()) return;
        for (const auto& sink : m_sinks) m_core->remove_sink(sink);
        m_sinks.clear();
    }

private:
    boost::shared_ptr<logging::core> m_core;
    std::vector<boost::shared_ptr<logging::sinks::sink>> m_sinks;
};

AttachedSinks& attached() {
    static AttachedSinks sinks;
    return sinks;
}

}  // namespace

uintptr_t tag() { return reinterpret_cast<uintptr_t>(&kBundle); }

logging::filter levelFilter(LOG_LEVEL level) {
    // The channel first: other bundles' records stop there.
    return logging::expressions::attr<uintptr_t>("Channel") == tag() &&
           logging::expressions::attr<LOG_LEVEL>("Severity") >= level;
}

logging::filter bundleFilter() { return logging::expressions::attr<uintptr_t>("Channel") == tag(); }

void attach(const boost::shared_ptr<logging::sinks::sink>& sink) { attached().add(sink); }
void detach(const boost::shared_ptr<logging::sinks::sink>& sink) { attached().remove(sink); }
void detachAll() { attached().removeAll(); }

}  // namespace bundle_sinks

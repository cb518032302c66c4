#include "daemon/WebRequestLog.h"

#include <algorithm>

#include "xlogger/xlogger.h"

namespace WardSvc {

void WebRequestLog::setBudget(int perSecond) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_perSecond = std::max(0, perSecond);
}

int WebRequestLog::budget() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_perSecond;
}

bool WebRequestLog::admit(bool forwarded, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    flushLocked(now);
    if (m_secondStart == Clock::time_point()) m_secondStart = now;
    if (m_logged < m_perSecond) {
        ++m_logged;
        return true;
    }
    ++(forwarded ? m_unloggedForwarded : m_unloggedOther);
    return false;
}

void WebRequestLog::flush(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    flushLocked(now);
}

void WebRequestLog::flushLocked(Clock::time_point now) {
    if (m_secondStart == Clock::time_point() || now - m_secondStart < std::chrono::seconds(1)) return;
    if (m_unloggedForwarded + m_unloggedOther > 0)
        xwarn2("Wardsvcd",
               "web requests over the log budget of %0 a second, not logged: %1 answered and forwarded, %2 "
               "answered, not forwarded",
               m_perSecond, m_unloggedForwarded, m_unloggedOther);
    // The next second starts with the next request.
    m_secondStart = Clock::time_point();
    m_logged = 0;
    m_unloggedForwarded = 0;
    m_unloggedOther = 0;
}

}  // namespace WardSvc

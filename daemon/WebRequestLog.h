#pragma once

// The log lines of the web requests, within a budget. Any web page and any
// local process can send requests, so each request's lines are written only
// up to a number of requests a second; past it, the requests of that second
// are counted and one summary line says how many were answered, forwarded or
// not, without their lines. None goes unaccounted.

#include <chrono>
#include <mutex>

namespace WardSvc {

class WebRequestLog {
public:
    using Clock = std::chrono::steady_clock;

    explicit WebRequestLog(int perSecond) : m_perSecond(perSecond) {}

    // Requests whose lines are written in each second, from now on (at least 0).
    void setBudget(int perSecond);
    int budget();

    // Called for each answered request: true when its lines may be written;
    // otherwise the request is counted for the summary, with `forwarded`
    // telling whether it went to the agent. Writes the summary of a second
    // that has ended first.
    bool admit(bool forwarded, Clock::time_point now = Clock::now());
    // Writes the summary of a second that has ended, if any request of it
    // was not logged (any thread; the daemon's run loop calls it).
    void flush(Clock::time_point now = Clock::now());

private:
    void flushLocked(Clock::time_point now);

    std::mutex m_mutex;  // the web service thread admits, the run loop flushes
    int m_perSecond;
    Clock::time_point m_secondStart;
    int m_logged = 0;  // in the current second
    int m_unloggedForwarded = 0;
    int m_unloggedOther = 0;
};

}  // namespace WardSvc

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "daemon/WebRequestLog.h"
#include "daemon/tests/support/wardsvcd_test_support.h"

using namespace wardtest;
using std::chrono::milliseconds;
using WardSvc::WebRequestLog;

namespace {

const std::string kSummary = "web requests over the log budget of ";

// Within each second the first requests up to the budget are logged; every
// other one is counted, and the second's count is written once it is over.
TEST(WebRequestLog, LogsUpToTheBudgetAndCountsTheRestOncePerSecond) {
    LogLines log;
    WebRequestLog budget(3);
    const auto t0 = WebRequestLog::Clock::now();
    std::vector<bool> logged;
    const bool forwarded[] = {true, true, false, true, false, true};
    for (bool f : forwarded) logged.push_back(budget.admit(f, t0 + milliseconds(100)));
    EXPECT_EQ(logged, (std::vector<bool>{true, true, true, false, false, false}));
    budget.flush(t0 + milliseconds(1050));  // the second began with the first request
    EXPECT_EQ(log.count(kSummary), 0);
    budget.flush(t0 + milliseconds(1100));
    EXPECT_EQ(
        log.count(kSummary + "3 a second, not logged: 2 answered and forwarded, 1 answered, not forwarded"),
        1);
    budget.flush(t0 + milliseconds(2500));
    EXPECT_EQ(log.count(kSummary), 1);

    // A second that stays within the budget needs no summary; the next one
    // that does not is summed up by its first late request.
    EXPECT_TRUE(budget.admit(true, t0 + milliseconds(3000)));
    budget.flush(t0 + milliseconds(4500));
    EXPECT_EQ(log.count(kSummary), 1);
    for (int i = 0; i < 5; ++i) budget.admit(true, t0 + milliseconds(5000));
    EXPECT_TRUE(budget.admit(false, t0 + milliseconds(6000)));
    EXPECT_EQ(
        log.count(kSummary + "3 a second, not logged: 2 answered and forwarded, 0 answered, not forwarded"),
        1);

    budget.setBudget(0);
    EXPECT_FALSE(budget.admit(true, t0 + milliseconds(8000)));
    budget.flush(t0 + milliseconds(9000));
    EXPECT_EQ(log.count(kSummary + "0 a second, not logged: 1 answered and forwarded"), 1);
}

}  // namespace

// libBrindle's log records, in the toolkit log of the program that loads it.

#include <gtest/gtest.h>

#include "brindle/CefClient.h"
#include "testing/log_capture.h"
#include "testing/test_root.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Each record names the file, function and tag of the code that made it.
TEST(BrindleLog, RecordsNameTheirOwnFile) {
    vorn::testing::LogCapture log(LevelInfo);
    brindle::CefClient* client = brindle::CefClient::GetInstance();
    std::string file = vorn::testing::writeFile("vorn.config", "<configuration/>\n");
    client->loadClientConfiguration(L"/p", CefString(file).ToWString(), L"");
    client->setClientConfigurationValue("no key", "v");
    std::vector<vorn::testing::CapturedRecord> records = log.Records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.tag, "Brindle");
        EXPECT_TRUE(EndsWith(r.file, "platform/brindle/src/CefClient.cc")) << r.file;
    }
    EXPECT_EQ(records[0].func, "loadClientConfiguration");
    EXPECT_EQ(records[1].func, "setClientConfigurationValue");
}

}  // namespace

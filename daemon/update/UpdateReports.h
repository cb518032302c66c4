#pragma once

#include <string>

// {"status": 1,"curPercent":10,"allPercent":2}
std::string MakeUpdateStatusText(int status, int cur, int all);
// {"status": 1,"message":"parse remote Config.xml"}
std::string MakeUpdateErrorText(int status, const std::string& message);

#include "daemon/update/UpdateReports.h"

std::string MakeUpdateStatusText(int status, int cur, int all) {
    return "{\"status\": " + std::to_string(status) + ",\"curPercent\":" + std::to_string(cur) +
           ",\"allPercent\":" + std::to_string(all) + "}";
}

std::string MakeUpdateErrorText(int status, const std::string& message) {
    return "{\"status\": " + std::to_string(status) + ",\"message\":\"" + message + "\"}";
}

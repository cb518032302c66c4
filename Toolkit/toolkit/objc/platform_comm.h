#pragma once

// The console echo of a log record, and the toolkit's view of the machine:
// reachability status, system proxy, Wi-Fi network name, system version and
// the mobile-network queries (which fill nothing on this platform). The
// interface lists are in network/getifaddrs.h, the reachability watch in
// objc/TarnReachability.h.

#include <string>

#include "xlogger/xloggerbase.h"

// One line "[level][tag][file, function, line][text" on the standard error
// stream. Does nothing unless both are given.
void ConsoleLog(const XLoggerInfo* info, const char* log);

struct WifiInfo {
    std::string ssid;
    std::string bssid;
};

struct SIMInfo {
    std::string isp_code;
    std::string isp_name;
};

struct APNInfo {
    int nettype = 0;
    int sub_nettype = 0;
    std::string extra_info;
};

struct RadioAccessNetworkInfo {
    std::string radio_access_network;
};

// Refreshes the cached reachability status from a fresh internet-connection watch.
void FlushReachability();
// The cached status is 1 or 2.
bool isNetworkConnected();
// -1 for the cached status 0 (or anything unknown), 1 for 1, 2 for 2.
int getNetInfo();
// Always 0.
int getSignal(bool isWifi);

// The system proxy for `url`: true with `host` and `port` when the first proxy
// the system names for it is a host and a port (an automatic configuration is
// evaluated for `url` first); false for no proxy ("direct"), no settings, or a
// result that does not convert.
bool getProxyInfo(int& port, std::string& host, const std::string& url);

// The first wireless interface and its network name. False without a wireless
// interface; with one, true, and the SSID in `wifiInfo.ssid` (the second
// string left alone), or "wired" in both strings when it is not connected.
bool getCurWifiInfo(WifiInfo& wifiInfo);

bool getCurSIMInfo(SIMInfo& simInfo);
bool getAPNInfo(APNInfo& apnInfo);
bool getCurRadioAccessNetworkInfo(RadioAccessNetworkInfo& info);

// "ProductVersion" of "/System/Library/CoreServices/SystemVersion.plist"
// (under the root) read as a decimal number: "10.13.6" gives 10.13, "10.10"
// gives 10.1; 0 when the file or the key is missing.
float publiccomponent_GetSystemVersion();

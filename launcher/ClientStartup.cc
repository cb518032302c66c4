#include "launcher/ClientStartup.h"

#include "AppKit/AppKit.h"
#include "FileUtil.h"
#include "StringConvert.h"
#include "log/src/appender.h"
#include "xlogger/xlogger.h"

namespace client {

bool ConfirmOneRunningInstance() {
    return !NSRunningApplication::runningApplicationsWithBundleIdentifier(
                NSBundle::mainBundle()->bundleIdentifier())
                .empty();
}

}  // namespace client

namespace ybclient {

void OpenClientLog(const std::string& logFolder, const std::string& rotated, unsigned rotatedLimit,
                   const char* prefix) {
    FileUtil::CreateFolderRecursively(yb::StringConvert::FromUTF8Str(logFolder));
    FileUtil::Backup(rotated, rotated + ".bak", rotatedLimit);
    xlogger_SetLevel(LevelInfo);
    appender_set_console_log(false);
    AppenderConfig config;
    config.mode = AppenderAsync;
    config.logdir = logFolder.c_str();
    config.nameprefix = prefix;
    config.pub_key = "";
    config.compress = false;
    appender_open(config);
}

}  // namespace ybclient

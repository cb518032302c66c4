#include "daemon/SVCDRouter.h"

#include <cstring>
#include <string>

#include "daemon/Wardsvcd.h"
#include "xlogger/xlogger.h"

namespace {

const char kTag[] = "EnvUpdate";
const char kRoute[] = "daemon-to-svcd";
const char kCheckUpdate[] = "SessionRouter.checkUpdate$";
const char kCancelDownload[] = "SessionRouter.CancelDownload$";

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The bytes up to the first zero, within `len`.
std::string blockText(const char* data, int len) {
    if (data == nullptr || len <= 0) return std::string();
    const void* zero = std::memchr(data, 0, std::size_t(len));
    return std::string(data, zero ? static_cast<const char*>(zero) - data : len);
}

}  // namespace

void SVCDRouter::onChannelConnected(const TesselBase*) {
    xinfo2(kTag, "svcd router Connected");
    m_owner.retryWebRequests();
}

void SVCDRouter::onChannelDisconnected(const TesselBase*) {
    xinfo2(kTag, "svcd router Disconnected");
    m_owner.retryWebRequests();
}

void SVCDRouter::onBulkRoom(const TesselBase*) { m_owner.retryWebRequests(); }

void SVCDRouter::onMessageReceived(const TesselBase*, const char* data, int len) {
    const std::string block = blockText(data, len);
    xinfo2(kTag, "-------> onMessageReceived:%0,%1", block, len);
    const std::string text = block.substr(0, kMaxText);
    xinfo2(kTag, "svcd router received:%0,count:%1", text, text.size());
    xinfo2(kTag, "svcd router received bufferData:%0,count:%1", block, len);

    if (!startsWith(text, kRoute)) {
        if (text == "exit") m_owner.exit();
        return;
    }

    // The character after the route, normally "$", is skipped unchecked.
    const std::size_t start = std::strlen(kRoute) + 1;
    const std::string command = text.size() > start ? text.substr(start) : std::string();
    xinfo2(kTag, "sthis is a command from daemon application to svcd, command is: %0", command);

    if (command == "user.lang.is.cn") {
        m_owner.makeSoftLinkImpl(true);
    } else if (command == "user.lang.is.en") {
        m_owner.makeSoftLinkImpl(false);
    } else if (startsWith(command, kCheckUpdate)) {
        const std::string argument = command.substr(std::strlen(kCheckUpdate));
        xinfo2(kTag, "Update, command is:%0", argument);
        m_owner.process(1, argument);
    } else if (startsWith(command, kCancelDownload)) {
        xinfo2(kTag, "COMMAND_SESSION_CANCEL_DOWNLOAD,  is:");
        m_owner.process(1, "SessionRouter.CancelDownload");
    } else {
        xinfo2(kTag, "Update, not find COMMAND_SESSION_CHECKUPDATE");
    }
}

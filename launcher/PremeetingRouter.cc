#include "launcher/PremeetingRouter.h"

#include "StringConvert.h"
#include "xlogger/xlogger.h"

namespace {

const char kTag[] = "Cef";
const std::string kFromDaemon = "daemon-to-premeeting";
const std::string kFromMeeting = "meeting-to-premeeting";
const std::string kNotifyCommand = "$SessionRouter.NotifyCommand";
const std::string kUpdateError = "$SessionRouter.updateError";
const char* const kSessionCommands[] = {"session.create", "session.close", "session.kill",
                                        "session.closePreMeeting"};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isSessionCommand(const std::string& text) {
    for (const char* command : kSessionCommands)
        if (startsWith(text, command)) return true;
    return false;
}

}  // namespace

bool PremeetingRouter::OnMessageReceived(const Tessel*, const void* data, int length, unsigned) {
    const std::string text(static_cast<const char*>(data), length > 0 ? static_cast<size_t>(length) : 0);
    xinfo2(kTag, "premeeting router - Process [%0]: %1", m_peerPid, text);

    if (startsWith(text, kFromDaemon)) {
        const std::string rest = text.substr(kFromDaemon.size());
        xinfo2(kTag, "this is a command from daemon application,command is:%0", rest);
        // Only the function itself, bare or followed by its "$" and argument: a
        // longer name that merely begins the same is another function.
        if (startsWith(rest, kNotifyCommand) &&
            (rest.size() == kNotifyCommand.size() || rest[kNotifyCommand.size()] == '$')) {
            const std::string cmd =
                rest.size() > kNotifyCommand.size() ? rest.substr(kNotifyCommand.size() + 1) : std::string();
            if (m_brindle != nullptr) m_brindle->SetCommandLine(yb::StringConvert::FromUTF8Str(cmd));
            xinfo2(kTag, "COMMAND_SESSION_NOTIFY,cmd:%0", cmd);
        }
        DispatchIPCMessage(rest);
    } else if (startsWith(text, kFromMeeting)) {
        const std::string rest = text.substr(kFromMeeting.size());
        xinfo2(kTag, "this is a command from meeting application,command is:%0", rest);
        DispatchIPCMessage(rest);
    } else if (isSessionCommand(text)) {
        xinfo2(kTag, "command_seession:%0", text);
        DispatchIPCMessage("$" + text);
    } else if (startsWith(text, kUpdateError)) {
        xinfo2(kTag, "SessionRouter.updateError:%0", text);
        DispatchIPCMessage(text);
    } else {
        xinfo2(kTag, "unrecognizable message:%0", text);
    }
    return true;
}

void PremeetingRouter::OnChannelConnected(const Tessel*, int peerPid) {
    m_peerPid = peerPid;
    xinfo2(kTag, "premeeting router - Process [%0] Connected", m_peerPid);
    xinfo2(kTag, "send premeeting app path to vorndeamon");
    const std::wstring appPath = m_brindle != nullptr ? m_brindle->getAppPath() : std::wstring();
    const std::string appPathUtf8 = yb::StringConvert::ToUTF8Str(appPath);
    xinfo2(kTag, "app path:%0", appPathUtf8);
    const std::string text = "app.front.path$" + appPathUtf8;
    xinfo2(kTag, "path:%0", text);
    if (m_brindle != nullptr) m_brindle->SendIpcMessage(text, true, false);
}

void PremeetingRouter::OnChannelDisconnected(const Tessel*) {
    xinfo2(kTag, "premeeting router - Process [%0] Disconnected", m_peerPid);
    m_peerPid = 0;
}

void PremeetingRouter::DispatchIPCMessage(const std::string& text) {
    if (text.empty() || text[0] != '$') return;
    const std::string t = text.substr(1);
    const size_t separator = t.find('$');
    const std::string function = t.substr(0, separator);
    std::string argument;
    if (separator != std::string::npos) {
        argument = t.substr(separator + 1);
        xinfo2(kTag, "dispatch function:%0 argument->%1", function, argument);
    } else {
        xinfo2(kTag, "dispatch function:%0", function);
    }
    if (m_brindle != nullptr) m_brindle->ExecuteIPCMessage(function, argument);
}

#include "launcher/PremeetingRouter.h"

#include "StringConvert.h"
#include "launcher/CommandText.h"
#include "xlogger/xlogger.h"

namespace {

const char kTag[] = "Cef";
constexpr std::string_view kFromDaemon = "daemon-to-premeeting";
constexpr std::string_view kFromMeeting = "meeting-to-premeeting";
constexpr std::string_view kNotifyCommand = "$SessionRouter.NotifyCommand";
constexpr std::string_view kUpdateError = "$SessionRouter.updateError";
constexpr std::string_view kSessionCommands[] = {"session.create", "session.close", "session.kill",
                                                 "session.closePreMeeting"};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isSessionCommand(std::string_view text) {
    for (std::string_view command : kSessionCommands)
        if (startsWith(text, command)) return true;
    return false;
}

}  // namespace

// The text is looked at through views of the channel's buffer: only the
// function name and its argument are copied, once, for the pages; log lines
// quote a bounded head of what they name.
bool PremeetingRouter::OnMessageReceived(const Tessel*, const void* data, int length, unsigned) {
    const size_t size = length > 0 && data != nullptr ? static_cast<size_t>(length) : 0;
    const std::string_view text(static_cast<const char*>(data), size);
    xinfo2(kTag, "premeeting router - Process [%0]: %1", m_peerPid, ybclient::LogHead(text));
    if (size > ybclient::kMaxCommandText) {
        xinfo2(kTag, "premeeting router - text of %0 bytes refused: longer than %1 bytes", size,
               ybclient::kMaxCommandText);
        return true;
    }

    if (startsWith(text, kFromDaemon)) {
        const std::string_view rest = text.substr(kFromDaemon.size());
        xinfo2(kTag, "this is a command from daemon application,command is:%0", ybclient::LogHead(rest));
        // Only the function itself, bare or followed by its "$" and argument: a
        // longer name that merely begins the same is another function.
        if (startsWith(rest, kNotifyCommand) &&
            (rest.size() == kNotifyCommand.size() || rest[kNotifyCommand.size()] == '$')) {
            const std::string cmd(rest.size() > kNotifyCommand.size() ? rest.substr(kNotifyCommand.size() + 1)
                                                                      : std::string_view());
            if (m_brindle != nullptr) m_brindle->SetCommandLine(yb::StringConvert::FromUTF8Str(cmd));
            xinfo2(kTag, "COMMAND_SESSION_NOTIFY,cmd:%0", ybclient::LogHead(cmd));
        }
        dispatch(rest);
    } else if (startsWith(text, kFromMeeting)) {
        const std::string_view rest = text.substr(kFromMeeting.size());
        xinfo2(kTag, "this is a command from meeting application,command is:%0", ybclient::LogHead(rest));
        dispatch(rest);
    } else if (isSessionCommand(text)) {
        xinfo2(kTag, "command_seession:%0", ybclient::LogHead(text));
        dispatchCall(text);
    } else if (startsWith(text, kUpdateError)) {
        xinfo2(kTag, "SessionRouter.updateError:%0", ybclient::LogHead(text));
        dispatch(text);
    } else {
        xinfo2(kTag, "unrecognizable message:%0", ybclient::LogHead(text));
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

void PremeetingRouter::DispatchIPCMessage(const std::string& text) { dispatch(text); }

void PremeetingRouter::dispatch(std::string_view text) {
    if (text.empty() || text[0] != '$') return;
    dispatchCall(text.substr(1));
}

void PremeetingRouter::dispatchCall(std::string_view call) {
    const size_t separator = call.find('$');
    const std::string function(call.substr(0, separator));
    std::string argument;
    if (separator != std::string_view::npos) {
        argument.assign(call.substr(separator + 1));
        xinfo2(kTag, "dispatch function:%0 argument->%1", ybclient::LogHead(function),
               ybclient::LogHead(argument));
    } else {
        xinfo2(kTag, "dispatch function:%0", ybclient::LogHead(function));
    }
    if (m_brindle != nullptr) m_brindle->ExecuteIPCMessage(function, argument);
}

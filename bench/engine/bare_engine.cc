#include "bare_engine.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

BareEngine::~BareEngine() {
    if (m_to >= 0) close(m_to);
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status;
        waitpid(m_pid, &status, 0);
    }
    if (m_from >= 0) close(m_from);
    std::error_code ec;
    if (!m_profile.empty()) std::filesystem::remove_all(m_profile, ec);
}

bool BareEngine::Start() {
    char templ[] = "/tmp/bare-engine.XXXXXX";
    if (!mkdtemp(templ)) return false;
    m_profile = templ;
    int to[2], from[2];
    if (pipe(to) || pipe(from)) return false;
    std::string dir = "--user-data-dir=" + m_profile;
    const char* bin = "/usr/lib/chromium/chromium-headless-shell";
    std::vector<const char*> argv = {bin,
                                     "--remote-debugging-pipe",
                                     dir.c_str(),
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-breakpad"};
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    argv.push_back("about:blank");
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(to[0], 3);
        dup2(from[1], 4);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 5; fd < 1024; ++fd) close(fd);
        execv(bin, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(to[0]);
    close(from[1]);
    m_to = to[1];
    m_from = from[0];
    Json::Value p;
    p["autoAttach"] = true;
    p["waitForDebuggerOnStart"] = true;
    p["flatten"] = true;
    return !WaitReply(Send("Target.setAutoAttach", p)).isMember("error");
}

int BareEngine::Send(const std::string& method, const Json::Value& params, const std::string& session) {
    Json::Value m;
    int id = m_next++;
    m["id"] = id;
    m["method"] = method;
    if (!params.isNull()) m["params"] = params;
    if (!session.empty()) m["sessionId"] = session;
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    std::string text = Json::writeString(b, m);
    text.push_back('\0');
    if (write(m_to, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
    return id;
}

Json::Value BareEngine::Read() {
    for (;;) {
        size_t end = m_buffer.find('\0');
        if (end != std::string::npos) {
            std::string text = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            Json::CharReaderBuilder b;
            std::unique_ptr<Json::CharReader> r(b.newCharReader());
            Json::Value v;
            std::string err;
            r->parse(text.data(), text.data() + text.size(), &v, &err);
            return v;
        }
        char chunk[65536];
        ssize_t n = read(m_from, chunk, sizeof chunk);
        if (n <= 0) return Json::Value();
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

Json::Value BareEngine::WaitReply(int id) {
    for (;;) {
        Json::Value v = Read();
        if (v.isNull()) return v;
        if (v.isMember("id") && v["id"].asInt() == id) return v;
        if (!v.isMember("id")) m_queued.push_back(v);
    }
}

Json::Value BareEngine::WaitEvent(const std::string& method, const std::string& session) {
    for (size_t i = 0; i < m_queued.size(); ++i) {
        if (m_queued[i]["method"] == method && (session.empty() || m_queued[i]["sessionId"] == session)) {
            Json::Value v = m_queued[i];
            m_queued.erase(m_queued.begin() + static_cast<long>(i));
            return v;
        }
    }
    for (;;) {
        Json::Value v = Read();
        if (v.isNull()) return v;
        if (v["method"] == method && (session.empty() || v["sessionId"] == session)) return v;
    }
}

std::string BareEngine::OpenPage(const std::string& url, int width, int height) {
    Json::Value p;
    p["url"] = "about:blank";
    p["width"] = width;
    p["height"] = height;
    Send("Target.createTarget", p);
    // The engine's own start-up page attaches first; ours is the one that waits.
    std::string session;
    for (;;) {
        Json::Value attached = WaitEvent("Target.attachedToTarget", "");
        if (attached.isNull()) return "";
        if (attached["params"]["waitingForDebugger"].asBool()) {
            session = attached["params"]["sessionId"].asString();
            break;
        }
    }
    Json::Value binding;
    binding["name"] = "bare";
    int ids[] = {Send("Page.enable", Json::Value(), session), Send("Runtime.enable", Json::Value(), session),
                 Send("Runtime.addBinding", binding, session),
                 Send("Runtime.runIfWaitingForDebugger", Json::Value(), session)};
    for (int id : ids) WaitReply(id);
    Json::Value nav;
    nav["url"] = url;
    Send("Page.navigate", nav, session);
    std::string first = ServeUntil(session, "loaded");
    return first.empty() ? "" : session;
}

std::string BareEngine::ServeUntil(const std::string& session, const std::string& prefix,
                                   std::vector<std::chrono::steady_clock::time_point>* stamps) {
    for (;;) {
        Json::Value v = WaitEvent("Runtime.bindingCalled", session);
        if (v.isNull()) return "";
        std::string payload = v["params"]["payload"].asString();
        if (payload.compare(0, prefix.size(), prefix) == 0) return payload;
        if (stamps) stamps->push_back(std::chrono::steady_clock::now());
        Json::Value p;
        p["expression"] = "window.__answer(true)";
        p["contextId"] = v["params"]["executionContextId"];
        Send("Runtime.evaluate", p, session);
    }
}

void BareEngine::Evaluate(const std::string& session, const std::string& expression) {
    Json::Value p;
    p["expression"] = expression;
    Send("Runtime.evaluate", p, session);
}

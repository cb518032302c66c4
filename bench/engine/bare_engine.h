#pragma once

// The peer: the engine binary driven directly over its DevTools pipe, with
// nothing between the page's binding and the driver.

#include <json/json.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class BareEngine {
public:
    ~BareEngine();
    // Starts the headless shell with a fresh profile; false on failure.
    bool Start();
    // Opens a page of the given size on `url` with the binding "bare", and
    // waits until the page calls it with "loaded". Gives the target's session.
    std::string OpenPage(const std::string& url, int width, int height);
    // Serves the page's binding calls: every "ping" is answered at once by
    // resolving the page's promise; returns the text of the first call that
    // begins with `prefix`.
    // Stamps the arrival of each answered call into `stamps` when given.
    std::string ServeUntil(const std::string& session, const std::string& prefix,
                           std::vector<std::chrono::steady_clock::time_point>* stamps = nullptr);
    // Runs `expression` in the page, without waiting.
    void Evaluate(const std::string& session, const std::string& expression);
    int pid() const { return m_pid; }

private:
    int Send(const std::string& method, const Json::Value& params, const std::string& session = "");
    Json::Value Read();
    Json::Value WaitReply(int id);
    Json::Value WaitEvent(const std::string& method, const std::string& session);

    int m_pid = -1;
    int m_to = -1;
    int m_from = -1;
    int m_next = 1;
    std::string m_profile;
    std::string m_buffer;
    std::vector<Json::Value> m_queued;
};

#pragma once

// A one-thread HTTP server on 127.0.0.1 (a free port) for the HTTP client's
// tests. It answers each connection, one after another, with a scripted reply
// written as given, normally after it has read the whole request.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpTestServer {
public:
    struct Reply {
        std::string bytes;     // written as they are
        bool stall = false;    // after the bytes, hold the connection open until the server stops
        bool at_once = false;  // write them on accepting, without reading a request
    };

    explicit HttpTestServer(Reply reply);
    ~HttpTestServer();

    int port() const { return m_port; }
    std::string url(const std::string& path) const;
    // Every request received so far, as read from the socket.
    std::vector<std::string> requests();

    // A port on 127.0.0.1 with nothing listening on it.
    static int ClosedPort();

private:
    void Serve();
    std::string ReadRequest(int fd);

    Reply m_reply;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

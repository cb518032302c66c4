#pragma once

// A TLS server on 127.0.0.1 for the HTTP client's certificate checks: the
// "openssl s_server" program (found on PATH) with a fresh self-signed
// certificate for 127.0.0.1. It answers "GET /" with a status page.

#include <sys/types.h>

#include <string>

class TlsTestServer {
public:
    // Makes the key and certificate in `folder` and starts the server.
    explicit TlsTestServer(const std::string& folder);
    ~TlsTestServer();

    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // True once the server accepts connections.
    bool ready() const { return m_ready; }
    std::string url(const std::string& path) const;
    const std::string& certFile() const { return m_cert; }

private:
    std::string m_cert;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_ready = false;
};

#pragma once

// A thin wrapper over one libcurl easy transfer. One object carries out one
// request: every request operation releases the handle when its transfer has
// ended, and a second request on the same object fails without a transfer.

#include <stdio.h>

#include <string>
#include <vector>

typedef void CURL;

class CHttpClient {
public:
    CHttpClient();
    ~CHttpClient();

    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Appends the reply body to `response`; 15 s connect and total time-outs.
    // Returns libcurl's result code (0 = success; an HTTP error status is no failure).
    int Get(const std::string& url, std::string& response);
    // POSTs `body` and appends the reply's status and header lines, then its
    // body, to `response`; 3 s connect and total time-outs.
    int Post(const std::string& url, const std::string& body, std::string& response);
    // TLS forms with 3 s time-outs; the certificate and host name are verified
    // against `caFile`, or the system's trusted certificates when it is null.
    int Gets(const std::string& url, std::string& response, const char* caFile);
    int Posts(const std::string& url, const std::string& body, std::string& response, const char* caFile);

    // Appends the reply body to the file at `path`. Returns true when the
    // transfer FAILED and false when it succeeded. A transfer slower than
    // 1 byte/s for 60 s fails. The file stays open until closeHandle().
    bool DownloadToFile(std::string url, std::string path);
    void closeHandle();

    // Echoes every header and data piece to standard output.
    void SetDebug(bool on);

    // Most reply body bytes taken (into the text or the file), 0 for no limit.
    // A reply that goes past it ends the transfer with an error
    // (CURLE_WRITE_ERROR; DownloadToFile reports failure); the bytes within
    // the limit are kept.
    void SetBodyLimit(unsigned long long bytes) { m_bodyLimit = bytes; }
    // The last transfer was ended by the body limit.
    bool BodyLimitReached() const { return m_overLimit; }

    static size_t WriteCallback(void* data, size_t size, size_t nmemb, void* user);

private:
    // Counts `bytes` against the body limit; false once it is passed.
    bool TakeBody(size_t bytes);
    static size_t BodyCallback(void* data, size_t size, size_t nmemb, void* user);
    void AppendBodyTo(std::string& response);

    int Perform();
    void SetCommonOptions(const std::string& url);

    bool m_debug;
    int m_mode;  // 1: into m_file; 2, 3: into m_text; else the data is refused
    std::string m_text;
    FILE* m_file;
    std::vector<char> m_fileBuffer;  // m_file's stdio buffer, while it is open
    CURL* m_curl;
    std::string* m_body = nullptr;  // where Get and Post put the reply body
    unsigned long long m_bodyLimit = 0;
    unsigned long long m_bodyBytes = 0;
    bool m_overLimit = false;
};

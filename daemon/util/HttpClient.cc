#include "daemon/util/HttpClient.h"

#include <curl/curl.h>

#include <mutex>

namespace {

const long kLowSpeedLimit = 1;  // bytes per second
const long kLowSpeedTime = 60;  // seconds

// A download is received and written in pieces of this size: libcurl hands
// its write callback at most 16 KiB at a time, which the file's buffer
// gathers into writes of this size.
const long kDownloadPieceBytes = 256 * 1024;

size_t AppendCallback(void* data, size_t size, size_t nmemb, void* user) {
    std::string* target = static_cast<std::string*>(user);
    if (data == nullptr || target == nullptr) return 0;
    target->append(static_cast<const char*>(data), size * nmemb);
    return size * nmemb;
}

// libcurl's form-field post: the body is sent as it is, embedded zeros included.
void SetPostBody(CURL* curl, const std::string& body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
}

void SetTimeOuts(CURL* curl, long seconds) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, seconds);
}

// Certificate and host name, against `caFile` or the system's trusted certificates.
void VerifyServer(CURL* curl, const char* caFile) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caFile != nullptr) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
}

int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void*) {
    const char* prefix;
    switch (type) {
        case CURLINFO_HEADER_IN:
            prefix = "[HEADER_IN]";
            break;
        case CURLINFO_HEADER_OUT:
            prefix = "[HEADER_OUT]";
            break;
        case CURLINFO_DATA_IN:
            prefix = "[DATA_IN]";
            break;
        case CURLINFO_DATA_OUT:
            prefix = "[DATA_OUT]";
            break;
        default:
            return 0;
    }
    fputs(prefix, stdout);
    fwrite(data, 1, size, stdout);
    fputc('\n', stdout);
    return 0;
}

}  // namespace

CHttpClient::CHttpClient() : m_debug(false), m_mode(0), m_file(nullptr), m_curl(nullptr) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_ALL); });
    m_curl = curl_easy_init();
    if (m_curl != nullptr) {
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CHttpClient::WriteCallback);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    }
}

// Also releases what a caller left behind: a handle no request used, a file
// no closeHandle() closed.
CHttpClient::~CHttpClient() {
    closeHandle();
    if (m_curl != nullptr) curl_easy_cleanup(m_curl);
}

bool CHttpClient::TakeBody(size_t bytes) {
    m_bodyBytes += bytes;
    if (m_bodyLimit == 0 || m_bodyBytes <= m_bodyLimit) return true;
    m_overLimit = true;
    return false;
}

size_t CHttpClient::BodyCallback(void* data, size_t size, size_t nmemb, void* user) {
    CHttpClient* self = static_cast<CHttpClient*>(user);
    if (self == nullptr || data == nullptr || self->m_body == nullptr) return 0;
    if (!self->TakeBody(size * nmemb)) return 0;
    self->m_body->append(static_cast<const char*>(data), size * nmemb);
    return size * nmemb;
}

void CHttpClient::AppendBodyTo(std::string& response) {
    m_body = &response;
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CHttpClient::BodyCallback);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
}

size_t CHttpClient::WriteCallback(void* data, size_t size, size_t nmemb, void* user) {
    CHttpClient* self = static_cast<CHttpClient*>(user);
    if (self == nullptr || data == nullptr) return 0;
    switch (self->m_mode) {
        case 1:
            if (self->m_file == nullptr || !self->TakeBody(size * nmemb)) return 0;
            return fwrite(data, size, nmemb, self->m_file) * size;
        case 2:
        case 3:
            self->m_text.append(static_cast<const char*>(data), size * nmemb);
            return size * nmemb;
        default:
            return 0;
    }
}

void CHttpClient::SetCommonOptions(const std::string& url) {
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    if (m_debug) {
        curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, &DebugCallback);
    }
}

int CHttpClient::Perform() {
    const CURLcode result = curl_easy_perform(m_curl);
    curl_easy_cleanup(m_curl);
    m_curl = nullptr;
    return static_cast<int>(result);
}

int CHttpClient::Get(const std::string& url, std::string& response) {
    if (m_curl == nullptr) return CURLE_FAILED_INIT;
    SetCommonOptions(url);
    AppendBodyTo(response);
    SetTimeOuts(m_curl, 15L);
    return Perform();
}

int CHttpClient::Post(const std::string& url, const std::string& body, std::string& response) {
    if (m_curl == nullptr) return CURLE_FAILED_INIT;
    SetCommonOptions(url);
    SetPostBody(m_curl, body);
    AppendBodyTo(response);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &AppendCallback);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, &response);
    SetTimeOuts(m_curl, 3L);
    return Perform();
}

int CHttpClient::Gets(const std::string& url, std::string& response, const char* caFile) {
    if (m_curl == nullptr) return CURLE_FAILED_INIT;
    SetCommonOptions(url);
    AppendBodyTo(response);
    VerifyServer(m_curl, caFile);
    SetTimeOuts(m_curl, 3L);
    return Perform();
}

int CHttpClient::Posts(const std::string& url, const std::string& body, std::string& response,
                       const char* caFile) {
    if (m_curl == nullptr) return CURLE_FAILED_INIT;
    SetCommonOptions(url);
    SetPostBody(m_curl, body);
    AppendBodyTo(response);
    VerifyServer(m_curl, caFile);
    SetTimeOuts(m_curl, 3L);
    return Perform();
}

bool CHttpClient::DownloadToFile(std::string url, std::string path) {
    if (m_curl == nullptr) return true;
    m_file = fopen(path.c_str(), "ab+");
    if (m_file == nullptr) return true;
    m_fileBuffer.resize(kDownloadPieceBytes);
    setvbuf(m_file, m_fileBuffer.data(), _IOFBF, m_fileBuffer.size());
    SetCommonOptions(url);
    VerifyServer(m_curl, nullptr);
    // No total time-out (an archive may take long), but a stalled transfer must end.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedTime);
    curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, kDownloadPieceBytes);
    m_mode = 1;
    return Perform() != CURLE_OK;
}

void CHttpClient::closeHandle() {
    if (m_file != nullptr) {
        fclose(m_file);
        m_file = nullptr;
        m_fileBuffer = std::vector<char>();
    }
}

void CHttpClient::SetDebug(bool on) { m_debug = on; }

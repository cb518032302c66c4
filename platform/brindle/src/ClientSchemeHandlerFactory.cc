/*
 * Serves files of a resources folder as responses to the engine's requests. Create turns the URL
 * into a relative path with ResourcePath, resolves it on disk, checks that it lies inside the
 * folder and reads the file whole. The bytes go into a FileHandler, which the engine then asks for
 * headers and for the body piece by piece. Whatever fails on the way ends in a 404 response, not
 * in a null handler.
 */
#include "brindle/ClientSchemeHandlerFactory.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Log.h"
#include "Text.h"

namespace brindle {
namespace {

std::string MimeType(const std::string& path) {
    static const struct {
        const char* ext;
        const char* mime;
    } kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // The end of the path is compared without regard to case, so "A.JS" is a script. Since the
    // whole extension must match at the end, ".htm" does not catch "a.html" and the order of the
    // table does not matter.
    for (const auto& t : kTypes) {
        size_t n = std::strlen(t.ext);
        if (path.size() >= n && strcasecmp(path.c_str() + path.size() - n, t.ext) == 0) return t.mime;
    }
    return "application/octet-stream";
}

// Gives -1 for a character that is no hex digit, which ResourcePath uses to leave a malformed
// escape as it stands.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The resource path of `url` ("client://domain/a/b.htm?x#y" gives
// "a/b.htm"), decoded and normalised; false when it would leave the folder
// or holds a NUL.
bool ResourcePath(const std::string& url, std::string& out) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    size_t start = url.find('/', scheme + 3);
    if (start == std::string::npos) return false;
    std::string raw = url.substr(start + 1);
    // Cut before decoding, so that an escaped "%3F" remains part of the file name.
    raw = raw.substr(0, raw.find_first_of("?#"));
    std::string decoded;
    // Decoding comes before the split, so "%2e%2e" and "%2f" count as ".." and a separator below.
    // It is done once: "%252e" becomes the literal text "%2e".
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && Hex(raw[i + 1]) >= 0 && Hex(raw[i + 2]) >= 0) {
            decoded += static_cast<char>(Hex(raw[i + 1]) * 16 + Hex(raw[i + 2]));
            i += 2;
        } else {
            decoded += raw[i];
        }
    }
    std::vector<std::string> parts;
    std::string part;
    // The loop runs one step past the end and supplies a final slash there, which stores the last
    // part.
    for (size_t i = 0; i <= decoded.size(); ++i) {
        char c = i < decoded.size() ? decoded[i] : '/';
        // The file calls take C strings, which would end at the NUL and name a different file.
        if (c == '\0') return false;
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        // "a/../b.js" gives "b.js", while "../b.js" finds no part to remove and is refused.
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    if (parts.empty()) return false;
    out.clear();
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return true;
}

// Holds the complete body and hands it out once; m_offset only grows, so each response needs its
// own handler.
class FileHandler : public CefResourceHandler {
public:
    FileHandler(std::string data, std::string mime, int status)
        : m_data(std::move(data)), m_mime(std::move(mime)), m_status(status) {}

    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override {
        // The data is already in memory, so the headers can be asked for at once.
        callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& length, CefString&) override {
        response->SetStatus(m_status);
        response->SetMimeType(m_mime);
        CefResponse::HeaderMap headers;
        // Keeps the engine from caching the response, so a later load reads the file again.
        headers.insert({"Cache-Control", "no-store"});
        response->SetHeaderMap(headers);
        length = static_cast<int64_t>(m_data.size());
    }
    bool ReadResponse(void* out, int want, int& read, CefRefPtr<CefCallback>) override {
        // False with zero bytes read tells the engine that the body is complete. An empty body
        // gets there on the first call.
        read = 0;
        if (m_offset >= m_data.size()) return false;
        size_t n = std::min(m_data.size() - m_offset, static_cast<size_t>(want));
        std::memcpy(out, m_data.data() + m_offset, n);
        m_offset += n;
        read = static_cast<int>(n);
        return true;
    }
    void Cancel() override {}

private:
    std::string m_data;
    std::string m_mime;
    int m_status;
    size_t m_offset = 0;
    IMPLEMENT_REFCOUNTING(FileHandler);
};

bool ReadWhole(const std::string& path, std::string& data) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Directories, pipes and devices are turned away; only a regular file is read.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    data.clear();
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
    close(fd);
    // The loop ends with 0 at the end of the file and with -1 on an error, when data may hold a
    // partial file that the caller must not use.
    return n == 0;
}

}  // namespace

ClientSchemeHandlerFactory::ClientSchemeHandlerFactory()
    : m_resourcesDir(MainBundle() + "/Contents/Resources") {}

ClientSchemeHandlerFactory::ClientSchemeHandlerFactory(const std::string& resourcesDir)
    : m_resourcesDir(resourcesDir) {}

CefRefPtr<CefResourceHandler> ClientSchemeHandlerFactory::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                 const CefString&,
                                                                 CefRefPtr<CefRequest> request) {
    std::string url = request->GetURL().ToString();
    std::string relative;
    // Both paths are resolved before they are compared, so links cannot hide where the file really
    // is. The character after the common prefix must be a slash, or "/x/Resources2/a" would pass
    // as being inside "/x/Resources".
    char root[PATH_MAX], real[PATH_MAX];
    std::string data;
    // Links are followed only as far as they stay inside the resources folder.
    if (!ResourcePath(url, relative) || !realpath(m_resourcesDir.c_str(), root) ||
        !realpath((m_resourcesDir + "/" + relative).c_str(), real) ||
        std::strncmp(real, root, std::strlen(root)) != 0 || real[std::strlen(root)] != '/' ||
        !ReadWhole(real, data)) {
        BRINDLE_WARN("no resource for " + url);
        return new FileHandler("", "text/plain; charset=utf-8", 404);
    }
    // The type follows the requested name, not the name of a link's target.
    return new FileHandler(std::move(data), MimeType(relative), 200);
}

}  // namespace brindle

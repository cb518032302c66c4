// vorn_update_service: a local update service for tests, the demo and the
// benchmark. It serves one release folder (its files and Config.xml):
//
//   GET  <check path>?...v=<version>   "needupdate=false" when v equals the
//                                      release's version, else Config.xml
//   POST <download path>  f=/p:v,...    builds a zip of the requested files and
//                                      answers with "X-Vorn-File-Path"
//   GET  /upd/<n>/pack.zip             the archive, streamed from disk
//
// Switches make it fail the way real services do (see usage()).
#include <minizip/zip.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

struct Options {
    std::string release;
    std::string manifest;  // default: release + "/Config.xml"
    std::string work;
    std::string portFile;
    std::string log;
    std::string checkPath = "/check";
    std::string downloadPath = "/download";
    unsigned short port = 0;
    int failCheck = 0, failDownload = 0, failArchive = 0;  // HTTP status to answer with
    bool stallCheck = false, stallDownload = false, stallArchive = false;
    std::string holdArchive;  // archive body waits until this file exists
    bool dropBody = false, corruptZip = false, wrongChecksum = false, climbEntry = false;
    bool noHeader = false, relativeHeader = false, store = false, longEntry = false;
    std::string archiveName = "pack.zip";  // the file name in the archive's server path
    int hugeCheck = 0;                     // answer the check with this many bytes
    int inflateEntry = 0;                  // the first file's entry unpacks to this many zeros
    bool endlessArchive = false;           // the archive body never ends
};

Options g_opt;
std::mutex g_logMutex;
std::atomic<int> g_archiveCount{0};

void usage(FILE* to) {
    fprintf(to,
            "usage: vorn_update_service --release DIR [--manifest FILE] [--port N] [--port-file FILE]\n"
            "         [--work DIR] [--log FILE] [--check-path P] [--download-path P] [--store]\n"
            "  failures: --fail-check CODE --fail-download CODE --fail-archive CODE\n"
            "            --stall-check --stall-download --stall-archive --hold-archive FILE\n"
            "            --drop-body --corrupt-zip --wrong-checksum --climb-entry\n"
            "            --no-header --relative-header --archive-name NAME --long-entry\n"
            "  unbounded answers: --huge-check BYTES --inflate-entry BYTES --endless-archive\n"
            "  -h, --help  this text\n"
            "Serves the release folder DIR (its files and its manifest, DIR/Config.xml unless\n"
            "--manifest names another) on 127.0.0.1, port N (0 or none: a free port, written to\n"
            "--port-file). Archives are made in --work DIR, else in a folder of its own in\n"
            "$TMPDIR (default /tmp), removed when SIGTERM, SIGINT or SIGHUP stops it.\n"
            "Exit status: 1 when it cannot start, 2 for bad usage.\n");
}

// Bad usage: names the option and the value, and exits 2.
[[noreturn]] void badUsage(const std::string& what) {
    fprintf(stderr, "vorn_update_service: %s\n(vorn_update_service --help shows the usage)\n", what.c_str());
    exit(2);
}

void logLine(const std::string& line) {
    if (g_opt.log.empty()) return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::ofstream out(g_opt.log, std::ios::app);
    out << line << "\n";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The "version" of the manifest's last element that has one.
std::string manifestVersion(const std::string& xml) {
    std::string version;
    size_t at = 0;
    while ((at = xml.find(" version=\"", at)) != std::string::npos) {
        at += 10;
        size_t end = xml.find('"', at);
        if (end == std::string::npos) break;
        version = xml.substr(at, end - at);
    }
    return version;
}

std::string queryValue(const std::string& target, const std::string& key) {
    size_t q = target.find('?');
    if (q == std::string::npos) return "";
    std::string query = "&" + target.substr(q + 1);
    size_t at = query.find("&" + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    size_t end = query.find('&', at);
    return query.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool writeAll(tcp::socket& socket, const char* data, size_t size) {
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(data, size), ec);
    return !ec;
}

bool sendText(tcp::socket& socket, int code, const std::string& body, const std::string& extraHeaders = "") {
    std::string reply = "HTTP/1.1 " + std::to_string(code) + (code == 200 ? " OK" : " Error") +
                        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n" + extraHeaders + "\r\n" + body;
    return writeAll(socket, reply.data(), reply.size());
}

// Holds the connection without answering until the peer gives up.
void stall(tcp::socket& socket) {
    char byte;
    boost::system::error_code ec;
    socket.read_some(asio::buffer(&byte, 1), ec);
}

// The requested paths of a download body "f=/a:1,/b:2".
std::vector<std::string> requestedPaths(const std::string& body) {
    std::vector<std::string> paths;
    std::string list = body.rfind("f=", 0) == 0 ? body.substr(2) : body;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        size_t colon = item.rfind(':');
        paths.push_back(colon == std::string::npos ? item : item.substr(0, colon));
    }
    return paths;
}

bool addEntry(zipFile zip, const std::string& name, const std::string& source, bool flipFirstByte,
              long long zeros = -1) {
    zip_fileinfo info{};
    struct stat st;
    if (stat(source.c_str(), &st) == 0) info.external_fa = static_cast<uLong>(st.st_mode & 0777) << 16;
    int level = g_opt.store ? 0 : Z_BEST_SPEED;
    int method = g_opt.store ? 0 : Z_DEFLATED;
    // Made on Unix (3), so that readers take the mode from the external attributes.
    if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0,
                                1) != ZIP_OK)
        return false;
    std::vector<char> chunk(1 << 16);
    if (zeros >= 0) {
        // A small file's entry that inflates to a flood of zeros.
        std::fill(chunk.begin(), chunk.end(), 0);
        for (long long left = zeros; left > 0; left -= static_cast<long long>(chunk.size()))
            zipWriteInFileInZip(zip, chunk.data(),
                                static_cast<unsigned>(std::min<long long>(left, chunk.size())));
        zipCloseFileInZip(zip);
        return true;
    }
    FILE* in = fopen(source.c_str(), "rb");
    bool first = true;
    while (in != nullptr) {
        size_t got = fread(chunk.data(), 1, chunk.size(), in);
        if (got == 0) break;
        if (first && flipFirstByte) chunk[0] ^= 0x5a;
        first = false;
        zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(got));
    }
    if (in != nullptr) fclose(in);
    zipCloseFileInZip(zip);
    return true;
}

// Flips a byte inside the first entry's data, so that its CRC no longer matches.
void corruptFirstEntry(const std::string& archive) {
    std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[30];
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return;
    size_t nameLen = header[26] | (header[27] << 8);
    size_t extraLen = header[28] | (header[29] << 8);
    size_t compressed =
        header[18] | (header[19] << 8) | (header[20] << 16) | (static_cast<size_t>(header[21]) << 24);
    size_t offset = 30 + nameLen + extraLen + (compressed > 2 ? compressed / 2 : 0);
    file.seekg(offset);
    char byte = 0;
    if (!file.read(&byte, 1)) return;
    byte ^= 0x01;
    file.seekp(offset);
    file.write(&byte, 1);
}

// Builds the archive for one download request; gives its server path.
std::string buildArchive(const std::vector<std::string>& paths) {
    int n = ++g_archiveCount;
    std::string serverPath = "/upd/" + std::to_string(n) + "/" + g_opt.archiveName;
    std::string file = g_opt.work + "/pack" + std::to_string(n) + ".zip";
    zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return "";
    std::set<std::string> folders;
    bool firstFile = true;
    for (const std::string& path : paths) {
        std::string source = g_opt.release + path;
        if (!fs::is_regular_file(source)) continue;
        std::string name = path[0] == '/' ? path.substr(1) : path;
        // Folder entries first, as packers write them.
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            std::string folder = name.substr(0, slash + 1);
            if (folders.insert(folder).second) {
                zip_fileinfo info{};
                zipOpenNewFileInZip64(zip, folder.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
                zipCloseFileInZip(zip);
            }
        }
        addEntry(zip, name, source, firstFile && g_opt.wrongChecksum,
                 firstFile && g_opt.inflateEntry > 0 ? g_opt.inflateEntry : -1);
        firstFile = false;
    }
    if (g_opt.longEntry) {
        // 606 bytes: readers keep the first 511, one component longer than a file name may be.
        zip_fileinfo info{};
        std::string name = "extra/" + std::string(600, 'x');
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
        zipWriteInFileInZip(zip, "long", 4);
        zipCloseFileInZip(zip);
    }
    if (g_opt.climbEntry) {
        zip_fileinfo info{};
        const char* text = "climbed\n";
        zipOpenNewFileInZip64(zip, "../../climb.txt", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
        zipWriteInFileInZip(zip, text, static_cast<unsigned>(strlen(text)));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    if (g_opt.corruptZip) corruptFirstEntry(file);
    return serverPath;
}

// An archive body that never ends: zeros until the client gives up.
void serveEndless(tcp::socket& socket) {
    const std::string header =
        "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n";
    if (!writeAll(socket, header.data(), header.size())) return;
    std::vector<char> chunk(1 << 16, 0);
    while (writeAll(socket, chunk.data(), chunk.size())) {
    }
}

void serveArchive(tcp::socket& socket, const std::string& target) {
    // "/upd/<n>/<archive name>"
    std::string n = target.substr(5, target.find('/', 5) - 5);
    std::string file = g_opt.work + "/pack" + n + ".zip";
    FILE* in = fopen(file.c_str(), "rb");
    if (in == nullptr) {
        sendText(socket, 404, "not found");
        return;
    }
    fseeko(in, 0, SEEK_END);
    off_t size = ftello(in);
    fseeko(in, 0, SEEK_SET);
    std::string header =
        "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " + std::to_string(size) +
        "\r\n\r\n";
    if (!writeAll(socket, header.data(), header.size())) {
        fclose(in);
        return;
    }
    off_t limit = g_opt.dropBody ? size / 2 : size;
    // With a hold file the last byte waits for it, so the client sees a
    // download in progress until then.
    off_t holdAt = g_opt.holdArchive.empty() ? -1 : limit - 1;
    off_t sent = 0;
    std::vector<char> chunk(1 << 16);
    while (sent < limit) {
        if (sent == holdAt) {
            while (!fs::exists(g_opt.holdArchive)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        off_t end = sent < holdAt ? holdAt : limit;
        size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(chunk.size()), end - sent));
        size_t got = fread(chunk.data(), 1, want, in);
        if (got == 0) break;
        if (!writeAll(socket, chunk.data(), got)) break;
        sent += static_cast<off_t>(got);
    }
    fclose(in);
    if (g_opt.dropBody) {
        boost::system::error_code ec;
        socket.shutdown(tcp::socket::shutdown_both, ec);
    }
}

void handle(tcp::socket socket) {
    beast::flat_buffer buffer;
    for (;;) {
        http::request<http::string_body> request;
        boost::system::error_code ec;
        http::read(socket, buffer, request, ec);
        if (ec) return;
        std::string target(request.target());
        std::string path = target.substr(0, target.find('?'));
        bool post = request.method() == http::verb::post;
        logLine(std::string(post ? "POST " : "GET ") + target + (post ? " " + request.body() : ""));

        if (!post && path == g_opt.checkPath) {
            if (g_opt.stallCheck) return stall(socket);
            if (g_opt.failCheck != 0) {
                if (!sendText(socket, g_opt.failCheck, "Internal error, try again later")) return;
                continue;
            }
            std::string manifest = readFile(g_opt.manifest);
            std::string version = queryValue(target, "v");
            std::string body =
                (!version.empty() && version == manifestVersion(manifest)) ? "needupdate=false" : manifest;
            if (g_opt.hugeCheck > 0 && body == manifest && body.size() + 7 < size_t(g_opt.hugeCheck))
                body += "<!--" + std::string(size_t(g_opt.hugeCheck) - body.size() - 7, 'x') + "-->";
            if (!sendText(socket, 200, body)) return;
        } else if (post && path == g_opt.downloadPath) {
            if (g_opt.stallDownload) return stall(socket);
            if (g_opt.failDownload != 0) {
                if (!sendText(socket, g_opt.failDownload, "error")) return;
                continue;
            }
            std::string serverPath = buildArchive(requestedPaths(request.body()));
            std::string header;
            if (!g_opt.noHeader) {
                std::string value = g_opt.relativeHeader ? "evil.invalid" + serverPath : serverPath;
                header = "X-Vorn-File-Path: " + value + "\r\n";
            }
            if (!sendText(socket, 200, "ok", header)) return;
        } else if (!post && path.rfind("/upd/", 0) == 0) {
            if (g_opt.stallArchive) return stall(socket);
            if (g_opt.failArchive != 0) {
                if (!sendText(socket, g_opt.failArchive, "error")) return;
                continue;
            }
            if (g_opt.endlessArchive) return serveEndless(socket);
            serveArchive(socket, path);
            if (g_opt.dropBody) return;
        } else {
            if (!sendText(socket, 404, "not found")) return;
        }
        if (!request.keep_alive()) return;
    }
}

bool parse(int argc, char** argv) {
    const std::pair<const char*, std::string*> texts[] = {
        {"--release", &g_opt.release},
        {"--manifest", &g_opt.manifest},
        {"--work", &g_opt.work},
        {"--port-file", &g_opt.portFile},
        {"--log", &g_opt.log},
        {"--check-path", &g_opt.checkPath},
        {"--download-path", &g_opt.downloadPath},
        {"--hold-archive", &g_opt.holdArchive},
        {"--archive-name", &g_opt.archiveName},
    };
    const std::pair<const char*, int*> numbers[] = {
        {"--fail-check", &g_opt.failCheck},
        {"--fail-download", &g_opt.failDownload},
        {"--fail-archive", &g_opt.failArchive},
    };
    const std::pair<const char*, int*> sizes[] = {
        {"--huge-check", &g_opt.hugeCheck},
        {"--inflate-entry", &g_opt.inflateEntry},
    };
    const std::pair<const char*, bool*> switches[] = {
        {"--stall-check", &g_opt.stallCheck},
        {"--stall-download", &g_opt.stallDownload},
        {"--stall-archive", &g_opt.stallArchive},
        {"--drop-body", &g_opt.dropBody},
        {"--corrupt-zip", &g_opt.corruptZip},
        {"--wrong-checksum", &g_opt.wrongChecksum},
        {"--climb-entry", &g_opt.climbEntry},
        {"--no-header", &g_opt.noHeader},
        {"--relative-header", &g_opt.relativeHeader},
        {"--long-entry", &g_opt.longEntry},
        {"--store", &g_opt.store},
        {"--endless-archive", &g_opt.endlessArchive},
    };
    // A whole decimal number within [low, high]; anything else is bad usage.
    auto number = [](const char* text, long low, long high, long& out) {
        char* end = nullptr;
        errno = 0;
        out = strtol(text, &end, 10);
        return errno == 0 && end != text && *end == '\0' && out >= low && out <= high;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            exit(0);
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool known = false, takesValue = true;
        for (const auto& [name, target] : texts)
            if (a == name) {
                known = true;
                if (value != nullptr) *target = value;
            }
        for (const auto& [name, target] : numbers)
            if (a == name) {
                long n = 0;
                known = true;
                if (value != nullptr && !number(value, 100, 599, n))
                    badUsage(a + ": '" + value + "' is not an HTTP status (a whole number from 100 to 599)");
                if (value != nullptr) *target = static_cast<int>(n);
            }
        for (const auto& [name, target] : sizes)
            if (a == name) {
                long n = 0;
                known = true;
                if (value != nullptr && !number(value, 1, INT_MAX, n))
                    badUsage(a + ": '" + value + "' is not a size (a whole number of bytes from 1)");
                if (value != nullptr) *target = static_cast<int>(n);
            }
        for (const auto& [name, target] : switches)
            if (a == name) {
                known = true;
                takesValue = false;
                *target = true;
            }
        if (a == "--port") {
            long n = 0;
            known = true;
            if (value != nullptr && !number(value, 0, 65535, n))
                badUsage(a + ": '" + value + "' is not a port (a whole number from 0 to 65535)");
            if (value != nullptr) g_opt.port = static_cast<unsigned short>(n);
        }
        if (!known) badUsage("unknown option '" + a + "'");
        if (takesValue && value == nullptr) badUsage(a + " needs a value");
        if (takesValue) ++i;
    }
    if (g_opt.release.empty()) badUsage("--release DIR is required");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    std::error_code ec;
    if (!fs::is_directory(g_opt.release, ec)) badUsage("--release: '" + g_opt.release + "' is not a folder");
    if (g_opt.manifest.empty()) g_opt.manifest = g_opt.release + "/Config.xml";
    if (!fs::is_regular_file(g_opt.manifest, ec))
        badUsage("the release has no manifest: '" + g_opt.manifest + "' is not a file");
    // A stop signal ends the service and removes its own work folder. The
    // signals are caught from before the folder exists: one that comes while
    // the service starts waits for the handler below.
    asio::io_context io;
    asio::signal_set signals(io, SIGTERM, SIGINT, SIGHUP);
    bool ownWork = g_opt.work.empty();
    if (ownWork) {
        const char* temporary = std::getenv("TMPDIR");
        std::string templ =
            std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/vus.XXXXXX";
        if (mkdtemp(&templ[0]) == nullptr) {
            fprintf(stderr, "vorn_update_service: cannot make a work folder in %s\n", templ.c_str());
            return 1;
        }
        g_opt.work = templ;
    }
    fs::create_directories(g_opt.work);

    tcp::acceptor acceptor(io);
    {
        boost::system::error_code error;
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), g_opt.port);
        acceptor.open(endpoint.protocol(), error);
        if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error) acceptor.bind(endpoint, error);
        if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            if (error == asio::error::address_in_use)
                fprintf(stderr, "vorn_update_service: port %u is in use\n", g_opt.port);
            else
                fprintf(stderr, "vorn_update_service: cannot listen on 127.0.0.1:%u: %s\n", g_opt.port,
                        error.message().c_str());
            if (ownWork) fs::remove_all(g_opt.work, ec);
            return 1;
        }
    }
    unsigned short port = acceptor.local_endpoint().port();
    if (!g_opt.portFile.empty()) {
        std::string tmp = g_opt.portFile + ".tmp";
        std::ofstream(tmp) << port << "\n";
        fs::rename(tmp, g_opt.portFile);
    }
    printf("listening 127.0.0.1:%u\n", port);
    fflush(stdout);

    signals.async_wait([&](const boost::system::error_code&, int) {
        if (ownWork) {
            std::error_code ec;
            fs::remove_all(g_opt.work, ec);
        }
        _exit(0);
    });
    std::thread signalThread([&] { io.run(); });
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket(io);
        acceptor.accept(socket, ec);
        if (ec) continue;
        std::thread(handle, std::move(socket)).detach();
    }
}

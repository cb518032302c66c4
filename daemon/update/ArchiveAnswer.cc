#include "daemon/update/ArchiveAnswer.h"

namespace {
const char kHeader[] = "X-Vorn-File-Path:";
}  // namespace

bool NamesArchive(const std::string& response) { return response.find(kHeader) != std::string::npos; }

std::string ArchivePathOf(const std::string& response) {
    size_t at = response.find(kHeader);
    if (at == std::string::npos) return "";
    size_t zip = response.find(".zip", at);
    if (zip == std::string::npos) return "";
    std::string piece = response.substr(at, zip + 4 - at);
    piece = piece.substr(piece.find(':') + 1);
    size_t first = piece.find_first_not_of(' ');
    piece = first == std::string::npos ? "" : piece.substr(first);
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.pop_back();
    return piece;
}

bool IsSafeArchivePath(const std::string& archivePath) {
    if (archivePath.empty()) return true;
    size_t lastSlash = archivePath.rfind('/');
    std::string unpackName = archivePath.substr(lastSlash + 1, archivePath.size() - lastSlash - 5);
    return archivePath[0] == '/' && !unpackName.empty() && unpackName != "." && unpackName != ".." &&
           unpackName.find('\\') == std::string::npos;
}

std::string ArchiveFileName(const std::string& archivePath) {
    size_t slash = archivePath.rfind('/');
    return slash == std::string::npos ? archivePath : archivePath.substr(slash + 1);
}

#include "daemon/update/ZipReader.h"

#include <minizip/unzip.h>
#include <stdio.h>
#include <sys/stat.h>

#include <vector>

ZipReader::ZipReader(const std::string& path) {
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) return;
    m_zip = zip;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) == UNZ_OK) m_entries = global.number_entry;
}

ZipReader::~ZipReader() {
    if (m_zip != nullptr) unzClose(static_cast<unzFile>(m_zip));
}

bool ZipReader::First() {
    return m_zip != nullptr && unzGoToFirstFile(static_cast<unzFile>(m_zip)) == UNZ_OK;
}

bool ZipReader::Next() { return m_zip != nullptr && unzGoToNextFile(static_cast<unzFile>(m_zip)) == UNZ_OK; }

int ZipReader::Current(std::string& name, bool& executable) {
    char text[512] = {0};
    char comment[512] = {0};
    unz_file_info64 info{};
    // One byte short of each buffer: a longer name is cut, never left unterminated.
    int ret = unzGetCurrentFileInfo64(static_cast<unzFile>(m_zip), &info, text, sizeof text - 1, nullptr, 0,
                                      comment, sizeof comment - 1);
    name = text;
    executable = (info.version >> 8) == 3 && ((info.external_fa >> 16) & 0111) != 0;
    return ret;
}

ZipReader::Extract ZipReader::ExtractTo(const std::string& path, bool executable,
                                        const std::function<void(const char*, std::size_t)>& onPiece,
                                        long long& written, int& code, long long limit) {
    written = 0;
    code = UNZ_OK;
    unzFile zip = static_cast<unzFile>(m_zip);
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) return Extract::CannotCreate;
    if ((code = unzOpenCurrentFile(zip)) != UNZ_OK) {
        fclose(out);
        return Extract::OpenFailed;
    }
    std::vector<char> chunk(64 * 1024);
    int got;
    bool writeFailed = false;
    bool tooLarge = false;
    while ((got = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
        if (written + got > limit) {
            tooLarge = true;
            got = static_cast<int>(limit - written);
        }
        if (fwrite(chunk.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got))
            writeFailed = true;
        onPiece(chunk.data(), static_cast<size_t>(got));
        written += got;
        if (tooLarge) break;
    }
    if (fclose(out) != 0) writeFailed = true;
    chmod(path.c_str(), executable ? 0755 : 0644);
    int closed = unzCloseCurrentFile(zip);
    if (tooLarge) return Extract::TooLarge;
    if (closed != UNZ_OK || got < 0 || writeFailed) {
        code = closed != UNZ_OK ? closed : got;
        return Extract::Broken;
    }
    return Extract::Written;
}

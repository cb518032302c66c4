#include "daemon/update/ZipReader.h"

#include <errno.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "daemon/update/FilePlacement.h"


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

bool ZipReader::Tell(Position& position) {
    unz64_file_pos pos{};
    if (m_zip == nullptr || unzGetFilePos64(static_cast<unzFile>(m_zip), &pos) != UNZ_OK) return false;
    position.directoryOffset = pos.pos_in_zip_directory;
    position.entryNumber = pos.num_of_file;
    return true;
}

bool ZipReader::Seek(const Position& position) {
    const unz64_file_pos pos{position.directoryOffset, position.entryNumber};
    return m_zip != nullptr && unzGoToFilePos64(static_cast<unzFile>(m_zip), &pos) == UNZ_OK;
}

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
                                        const std::function<bool(const char*, std::size_t)>& takePiece,
                                        long long& written, int& code, long long limit) {
    written = 0;
    code = UNZ_OK;
    unzFile zip = static_cast<unzFile>(m_zip);
    // A link planted at the target is not followed; an old file is emptied.
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return Extract::CannotCreate;
    if ((code = unzOpenCurrentFile(zip)) != UNZ_OK) {
        close(out);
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
        if (!takePiece(chunk.data(), static_cast<size_t>(got))) {
            tooLarge = true;
            break;
        }
        if (!WriteAll(out, chunk.data(), static_cast<size_t>(got))) {
            writeFailed = true;
            break;
        }
        written += got;
        if (tooLarge) break;
    }
    // Writing back starts now, on the unpacking thread: a file system that
    // flushes a file renamed over another (as ext4 does) would otherwise do
    // it on the thread that moves the files into place, one after another.
    sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (fchmod(out, executable ? 0755 : 0644) != 0) writeFailed = true;
    if (close(out) != 0) writeFailed = true;
    int closed = unzCloseCurrentFile(zip);
    if (tooLarge) return Extract::TooLarge;
    if (closed != UNZ_OK || got < 0 || writeFailed) {
        code = closed != UNZ_OK ? closed : got;
        return Extract::Broken;
    }
    return Extract::Written;
}

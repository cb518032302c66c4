#pragma once

// Reading a zip archive entry by entry (minizip), for the unpack of a
// downloaded update: the engine decides what to do with each entry's name,
// the reader writes the entry's bytes.

#include <cstddef>
#include <functional>
#include <string>

class ZipReader {
public:
    explicit ZipReader(const std::string& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // False when the archive cannot be opened or lists no entry.
    bool HasEntries() const { return m_entries > 0; }

    // Moves to the first or the next entry; false at the end or on an error.
    bool First();
    bool Next();

    // Where an entry stands in the archive's directory: taken from one
    // reader, it brings any reader of the same archive back to that entry.
    struct Position {
        unsigned long long directoryOffset = 0;
        unsigned long long entryNumber = 0;
    };
    bool Tell(Position& position);
    bool Seek(const Position& position);

    // The current entry's name (cut at 511 bytes) and whether the archive
    // marks it executable. The result is minizip's (UNZ_OK when read); the
    // name is empty when it could not be read.
    int Current(std::string& name, bool& executable);

    enum class Extract {
        Written,       // whole, CRC checked
        CannotCreate,  // the target file cannot be opened; nothing was read
        OpenFailed,    // the entry cannot be opened
        Broken,        // a read, write or CRC failure
        TooLarge,      // it unpacked past `limit`; the file holds no more than that
    };
    // Writes the current entry into `path` (created or emptied; a link there
    // is not followed) and starts writing it back to the disk; sets the mode
    // to 0755 for an executable entry, 0644 otherwise. Each piece goes to `takePiece` before it is written,
    // which may refuse it (false): the entry then ends as TooLarge. `written` counts the bytes written,
    // `code` is minizip's result for OpenFailed and Broken. Unpacking stops as soon as the entry passes
    // `limit` bytes, so a small entry that inflates without end costs no more than that.
    Extract ExtractTo(const std::string& path, bool executable,
                      const std::function<bool(const char*, std::size_t)>& takePiece, long long& written,
                      int& code, long long limit);

private:
    void* m_zip = nullptr;
    unsigned long long m_entries = 0;
};

#pragma once

// Writing the file entries of a downloaded archive into the unpack folder,
// several files at once, each thread with a reader of the archive of its own.
// Each file is checked against its manifest entry (size, checksum) while it
// is written, so the unpack reads every byte once.

#include <atomic>
#include <string>
#include <vector>

#include "daemon/update/UpdateTypes.h"
#include "daemon/update/ZipReader.h"

// One file of the unpack folder and the entries of the archive that name it,
// in archive order: an archive may name a file more than once, and each
// entry is then written in turn, the last one staying.
struct UnpackTarget {
    struct Entry {
        ZipReader::Position position;
        std::string name;  // as the archive writes it
        bool executable = false;
    };
    std::string relative;                    // normalised, below the unpack folder
    std::string path;                        // in the unpack folder
    const UpdateFileInfo* listed = nullptr;  // its manifest entry, for a changed file
    std::vector<Entry> entries;

    // What the unpack found for a listed file: its last entry was written
    // (`unpacked`), with the listed size and checksum (`matches`).
    bool unpacked = false;
    bool matches = false;
};

// The bytes that the entries of one archive may still unpack to, shared by
// the threads that write them.
class UnpackBudget {
public:
    explicit UnpackBudget(long long bytes) : m_total(bytes), m_left(bytes) {}
    // Takes `bytes` from what is left; false, taking nothing, when that is less.
    bool Take(std::size_t bytes);
    long long total() const { return m_total; }

private:
    const long long m_total;
    std::atomic<long long> m_left;
};

// Unpacks the targets; false when an entry is broken, cannot be opened or
// passes its bound (its listed size, or together with every other entry the
// budget), which rejects the archive. An entry whose file cannot be created
// is skipped. Folders are made before: no target's folder is made here.
bool UnpackTargets(const std::string& archive, std::vector<UnpackTarget>& targets, UnpackBudget& budget);

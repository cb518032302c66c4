#include "daemon/update/ArchiveUnpack.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <system_error>
#include <thread>

#include "daemon/update/FileDigest.h"
#include "daemon/update/ReleaseBounds.h"
#include "xlogger/xlogger.h"

#define TAG "EnvUpdate"

namespace {

// Files written at once. Writing is mostly the kernel's page-cache work and
// checking mostly the digest's; a few threads overlap both without
// crowding a machine that has other work.
constexpr unsigned kUnpackThreads = 4;

// Writes the entries of one target in turn; false rejects the archive.
bool UnpackOne(ZipReader& reader, UnpackTarget& target, UnpackBudget& budget) {
    for (const UnpackTarget::Entry& entry : target.entries) {
        if (!reader.Seek(entry.position)) {
            xerror2(TAG, "EnvUpdate::UnCompressZipFile cannot return to entry:%0", entry.name);
            return false;
        }
        const UpdateFileInfo* listed = target.listed;
        std::unique_ptr<FileDigest> digest = listed ? FileDigest::ForChecksum(listed->checksum) : nullptr;
        const long long limit = !listed ? LLONG_MAX : listed->size > 0 ? listed->size : kUnsizedEntryBytes;
        bool overBudget = false;
        long long written = 0;
        int code = 0;
        ZipReader::Extract result = reader.ExtractTo(
            target.path, entry.executable,
            [&](const char* piece, std::size_t size) {
                if (!budget.Take(size)) {
                    overBudget = true;
                    return false;
                }
                if (digest) digest->Update(piece, size);
                return true;
            },
            written, code, limit);
        switch (result) {
            case ZipReader::Extract::TooLarge:
                xerror2(TAG, "EnvUpdate::UnCompressZipFile entry unpacks past %0 bytes, refused:%1",
                        overBudget ? budget.total() : limit, entry.name);
                return false;
            case ZipReader::Extract::CannotCreate:
                // Skipped; a changed file among them fails the check that follows the unpack.
                xerror2(TAG, "EnvUpdate::UnCompressZipFile cannot open:%0", target.path);
                continue;
            case ZipReader::Extract::OpenFailed:
                xinfo2(TAG, "EnvUpdate::UnCompressZipFile unzOpenCurrentFile Error, ret:%0", code);
                return false;
            case ZipReader::Extract::Broken:
                // A CRC mismatch or a broken entry fails the whole unpack.
                xinfo2(TAG, "EnvUpdate::UnCompressZipFile unzCloseCurrentFile Error, ret:%0", code);
                return false;
            case ZipReader::Extract::Written:
                break;
        }
        if (listed != nullptr) {
            const bool sizeOk = listed->size <= 0 || written == listed->size;
            const bool sumOk = !digest || digest->Matches(listed->checksum);
            target.unpacked = true;
            target.matches = sizeOk && sumOk;
        }
    }
    return true;
}

}  // namespace

bool UnpackBudget::Take(std::size_t bytes) {
    const long long want = static_cast<long long>(bytes);
    long long left = m_left.load();
    do {
        if (left < want) return false;
    } while (!m_left.compare_exchange_weak(left, left - want));
    return true;
}

bool UnpackTargets(const std::string& archive, std::vector<UnpackTarget>& targets, UnpackBudget& budget) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // Each thread takes the next target until none is left or one failed. A
    // helper that cannot open the archive leaves its share to the others.
    auto work = [&](bool helper) {
        ZipReader reader(archive);
        if (!reader.HasEntries()) {
            if (!helper) failed = true;
            return;
        }
        for (std::size_t i; !failed && (i = next++) < targets.size();) {
            if (!UnpackOne(reader, targets[i], budget)) failed = true;
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>({kUnpackThreads, cores, targets.size()});
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work, true);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    }
    work(false);
    for (std::thread& helper : helpers) helper.join();
    return !failed;
}

#include "daemon/update/ReleaseBounds.h"

namespace {

// Per entry: local header (30) and central record (46) with the name in each,
// zip64 extras in both, a data descriptor, and a few folder entries.
constexpr long long kEntryStructure = 512;
// The end records and the longest archive comment.
constexpr long long kArchiveStructure = (64ll << 10) + 1024;
// Small extras an archive may carry beside the listed files.
constexpr long long kUnpackSlack = 1ll << 20;

}  // namespace

ReleaseBounds BoundsOf(const std::vector<UpdateFileInfo>& files) {
    ReleaseBounds bounds;
    bounds.archiveBytes = kArchiveStructure;
    bounds.unpackBytes = kUnpackSlack;
    for (const UpdateFileInfo& file : files) {
        if (file.deleteFlag || NamesNoFile(file)) continue;
        const long long size = file.size > 0 ? file.size : kUnsizedEntryBytes;
        bounds.unpackBytes += size;
        // Deflate's stored blocks add 5 bytes per 16 KiB at worst.
        bounds.archiveBytes +=
            size + size / 1024 + kEntryStructure + 2 * static_cast<long long>(file.path.size());
    }
    return bounds;
}

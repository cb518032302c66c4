#pragma once

// What the manifest of a release lets its download take. The update service
// is trusted with the files, not with how much it sends: the archive may not
// grow past what its entries can need, and no entry may unpack past its size.

#include <vector>

#include "daemon/update/UpdateTypes.h"

struct ReleaseBounds {
    // Most bytes of the archive: the entries' sizes, deflate's worst growth on
    // incompressible data, and room for the zip structure (headers with their
    // names twice, descriptors, the end records and the longest comment).
    long long archiveBytes = 0;
    // Most bytes all entries together may unpack to.
    long long unpackBytes = 0;
};

// An entry that the manifest gives no size may take this much.
constexpr long long kUnsizedEntryBytes = 64ll << 20;

ReleaseBounds BoundsOf(const std::vector<UpdateFileInfo>& files);

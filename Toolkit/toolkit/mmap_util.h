#pragma once

// The memory-mapped buffer file of the log: a file of a fixed size mapped
// read-write and shared, so that what is written to the memory is the file's
// content and survives a crash of the process.
//
// The file is opened through a descriptor of its folder without following a
// link (the folder's last component may not be one), and it must be the
// process's own, mode 0600 (own_file.h): anything else at the path (a link,
// a hard link, a special file, a folder, another user's file) is moved aside,
// never followed, and a fresh file made; so a root process mapping a file in
// a user's folder never writes elsewhere, and the user can neither write nor
// cut what it maps. An existing file of another size is resized to the
// requested size (its leading bytes are kept), so the mapping never reaches
// past the file's end.

#include <stddef.h>
#include <stdint.h>

struct MmapFile {
    void* data = nullptr;
    size_t size = 0;
};

bool OpenMmapFile(const char* path, uint32_t size, MmapFile& mmmap_file);
// The same for the file `name` (no "/") in the folder open as `dirfd`, which
// stays open.
bool OpenMmapFileIn(int dirfd, const char* name, uint32_t size, MmapFile& mmmap_file);
void CloseMmapFile(MmapFile& mmmap_file);
bool IsMmapFileOpenSucc(const MmapFile& mmmap_file);

#pragma once

// The memory-mapped buffer file of the log: a file of a fixed size mapped
// read-write and shared, so that what is written to the memory is the file's
// content and survives a crash of the process.
//
// The file is opened through a descriptor of its folder without following a
// link (neither the folder's last component nor the file may be one), and only
// when it is a regular file with a single name: a root process mapping a file
// in a user's folder never writes elsewhere. An existing file of another size
// is resized to the requested size (its leading bytes are kept), so the mapping
// never reaches past the file's end.

#include <stddef.h>
#include <stdint.h>

struct MmapFile {
    void* data = nullptr;
    size_t size = 0;
};

bool OpenMmapFile(const char* path, uint32_t size, MmapFile& mmmap_file);
void CloseMmapFile(MmapFile& mmmap_file);
bool IsMmapFileOpenSucc(const MmapFile& mmmap_file);

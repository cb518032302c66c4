#pragma once

// The block being assembled by the asynchronous appender, kept in caller-owned
// memory (the mapped buffer file) so that it survives a crash of the process.
//
// Lines are copied, or raw-deflated with a sync flush each, straight after the
// block's end and enciphered in place; the header's length field is updated
// after the bytes are in place, so the memory always holds a readable block.
// A block never grows past the memory's capacity, tail byte included: a line
// that does not fit is refused.
//
// The writer of the file takes a completed block "in flight" (BeginFlight):
// it stays in the memory, where a crash leaves it to be found, while new lines
// go into a second block behind it; EndFlight drops it once it is in the file
// (or earlier, when the new block needs its room) and moves the new block to
// the front.

#include <stddef.h>
#include <zlib.h>

#include <string>

#include "ptrbuffer.h"

class AutoBuffer;
class LogCrypt;

class LogBuffer {
public:
    // Recognises a block left in `buffer` (a crash); `pubkey` may be null or empty.
    LogBuffer(void* buffer, size_t len, bool is_compress, const char* pubkey);
    ~LogBuffer();

    LogBuffer(const LogBuffer&) = delete;
    LogBuffer& operator=(const LogBuffer&) = delete;

    // The block being filled.
    PtrBuffer& GetData() { return buff_; }
    // Bytes in use, the block in flight included.
    size_t UsedLength() const { return inflight_len_ + buff_.Length(); }

    // Completes the buffered block (and a block found in flight), appends them
    // to `out` and empties the memory.
    void Flush(AutoBuffer& out);
    // Completes the buffered block and appends a copy of it to `out`; the
    // block itself stays in the memory until EndFlight. False when there is
    // nothing to write or a block is in flight already.
    bool BeginFlight(AutoBuffer& out);
    // Drops the block in flight (once written, or when its room is needed).
    void EndFlight();
    // Appends one line to the buffered block.
    bool Write(const void* data, size_t length);
    // A single-line block of the line in `out` (passed empty); the buffer is untouched.
    bool Write(const void* data, size_t length, AutoBuffer& out);

    static bool GetPeriodLogs(const char* log_path, int begin_hour, int end_hour, unsigned long& begin_pos,
                              unsigned long& end_pos, std::string& err_msg);

private:
    bool Reset();
    void Fix();
    void FindFlightBlock();
    void ClearCurrent();
    void EndStream();
    void AttachAt(size_t offset, size_t length);
    size_t BlockEnd(size_t pos) const;  // end of a whole block at pos, 0 when there is none

    char* mem_;
    size_t capacity_;
    size_t inflight_len_ = 0;  // bytes at the front held by the block in flight
    PtrBuffer buff_;
    bool is_compress_;
    z_stream cstream_;
    bool cstream_active_ = false;
    LogCrypt* log_crypt_;
    size_t remain_nocrypt_len_ = 0;
    // Bytes from the memory's start that may be nonzero; clearing stops there.
    size_t dirty_len_;
};

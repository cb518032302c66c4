#pragma once

// The block being assembled by the asynchronous appender, kept in caller-owned
// memory (the mapped buffer file) so that it survives a crash of the process.
//
// Lines are copied, or raw-deflated with a sync flush each, straight after the
// block's end and enciphered in place; the header's length field is updated
// after the bytes are in place, so the memory always holds a readable block.
// A block never grows past the memory's capacity, tail byte included: a line
// that does not fit is refused.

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

    PtrBuffer& GetData() { return buff_; }

    // Completes the buffered block, appends it to `out` and empties the memory.
    void Flush(AutoBuffer& out);
    // Appends one line to the buffered block.
    bool Write(const void* data, size_t length);
    // A single-line block of the line in `out` (passed empty); the buffer is untouched.
    bool Write(const void* data, size_t length, AutoBuffer& out);

    static bool GetPeriodLogs(const char* log_path, int begin_hour, int end_hour, unsigned long& begin_pos,
                              unsigned long& end_pos, std::string& err_msg);

private:
    bool Reset();
    void Fix();
    void Clear();
    void EndStream();

    PtrBuffer buff_;
    bool is_compress_;
    z_stream cstream_;
    bool cstream_active_ = false;
    LogCrypt* log_crypt_;
    size_t remain_nocrypt_len_ = 0;
    // Bytes from the start that may be nonzero; clearing stops there.
    size_t dirty_len_;
};

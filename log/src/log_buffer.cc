#include "log_buffer.h"

#include <string.h>

#include "autobuffer.h"
#include "crypt/log_crypt.h"

namespace {
const size_t kHeader = log_magic::kHeaderLen;
const size_t kTail = log_magic::kTailerLen;
}  // namespace

LogBuffer::LogBuffer(void* buffer, size_t len, bool is_compress, const char* pubkey)
    : is_compress_(is_compress), log_crypt_(new LogCrypt(pubkey)), dirty_len_(len) {
    memset(&cstream_, 0, sizeof(cstream_));
    buff_.Attach(buffer, len);
    Fix();
}

LogBuffer::~LogBuffer() {
    EndStream();
    delete log_crypt_;
}

bool LogBuffer::GetPeriodLogs(const char* log_path, int begin_hour, int end_hour, unsigned long& begin_pos,
                              unsigned long& end_pos, std::string& err_msg) {
    return LogCrypt::GetPeriodLogs(log_path, begin_hour, end_hour, begin_pos, end_pos, err_msg);
}

void LogBuffer::EndStream() {
    if (cstream_active_) {
        deflateEnd(&cstream_);
        cstream_active_ = false;
    }
}

void LogBuffer::Clear() {
    if (buff_.Ptr() != nullptr && dirty_len_ > 0) memset(buff_.Ptr(), 0, dirty_len_);
    dirty_len_ = 0;
    buff_.Length(0, 0);
    remain_nocrypt_len_ = 0;
}

void LogBuffer::Fix() {
    char* data = static_cast<char*>(buff_.Ptr());
    size_t capacity = buff_.MaxLength();
    bool is_async = false;
    uint32_t raw_len = 0;
    buff_.Length(0, 0);
    if (data == nullptr || capacity < kHeader + kTail) return;
    if (!log_crypt_->Fix(data, capacity, is_async, raw_len)) return;
    size_t max_payload = capacity - kHeader - kTail;
    size_t payload = raw_len;
    if (payload > max_payload) {
        // A length past the memory cannot be true; keep what the memory holds,
        // without the zeros that follow the last written byte.
        payload = max_payload;
        while (payload > 0 && data[kHeader + payload - 1] == 0) --payload;
        memset(data + 5, 0, 4);
        LogCrypt::UpdateLogLen(data, uint32_t(payload));
    }
    buff_.Length(0, kHeader + payload);
    remain_nocrypt_len_ = 0;
}

bool LogBuffer::Reset() {
    Clear();
    if (is_compress_) {
        EndStream();
        memset(&cstream_, 0, sizeof(cstream_));
        if (deflateInit2(&cstream_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        cstream_active_ = true;
    }
    log_crypt_->SetHeaderInfo(static_cast<char*>(buff_.Ptr()), is_compress_);
    buff_.Length(kHeader, kHeader);
    dirty_len_ = kHeader;
    return true;
}

bool LogBuffer::Write(const void* data, size_t length, AutoBuffer& out) {
    if (data == nullptr || length == 0) return false;
    log_crypt_->CryptSyncLog(static_cast<const char*>(data), length, out);
    return true;
}

bool LogBuffer::Write(const void* data, size_t length) {
    if (data == nullptr || length == 0 || buff_.Ptr() == nullptr) return false;
    if (buff_.MaxLength() < kHeader + kTail + 1) return false;
    if (buff_.Length() == 0 && !Reset()) return false;

    char* base = static_cast<char*>(buff_.Ptr());
    size_t before = buff_.Length();
    size_t room = buff_.MaxLength() - before - kTail;
    size_t written = 0;
    if (is_compress_) {
        if (!cstream_active_) return false;
        // Refuse a line whose worst-case deflate output might not fit: a stream
        // cut short could not go on.
        size_t worst = deflateBound(&cstream_, uLong(length)) + 16;
        if (worst > room) return false;
        cstream_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        cstream_.avail_in = uInt(length);
        cstream_.next_out = reinterpret_cast<Bytef*>(base + before);
        cstream_.avail_out = uInt(room);
        if (deflate(&cstream_, Z_SYNC_FLUSH) == Z_STREAM_ERROR || cstream_.avail_in != 0) {
            // The stream's state is unknown now; lines wait for the next block.
            EndStream();
            return false;
        }
        written = room - cstream_.avail_out;
    } else {
        if (length > room) return false;
        memcpy(base + before, data, length);
        written = length;
    }
    if (before + written > dirty_len_) dirty_len_ = before + written;

    if (log_crypt_->IsCrypt()) {
        // The previous line's plain tail is enciphered together with the new bytes.
        size_t start = before - remain_nocrypt_len_;
        remain_nocrypt_len_ = log_crypt_->EncipherInPlace(base + start, remain_nocrypt_len_ + written);
    }
    buff_.Length(before + written, before + written);
    LogCrypt::UpdateLogLen(base, uint32_t(written));
    return true;
}

void LogBuffer::Flush(AutoBuffer& out) {
    EndStream();
    char* base = static_cast<char*>(buff_.Ptr());
    if (base != nullptr && buff_.Length() >= kHeader && LogCrypt::GetLogLen(base, buff_.Length()) > 0) {
        size_t len = buff_.Length();
        LogCrypt::UpdateLogHour(base);
        log_crypt_->SetTailerInfo(base + len);
        if (len + kTail > dirty_len_) dirty_len_ = len + kTail;
        out.Write(base, len + kTail);
    }
    Clear();
}

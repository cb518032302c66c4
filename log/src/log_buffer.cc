#include "log/src/log_buffer.h"

#include <string.h>

#include "autobuffer.h"
#include "log/crypt/log_crypt.h"

namespace {
const size_t kHeader = log_magic::kHeaderLen;
const size_t kTail = log_magic::kTailerLen;

uint32_t ReadLE32(const char* p) {
    const uint8_t* u = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}
}  // namespace

LogBuffer::LogBuffer(void* buffer, size_t len, bool is_compress, const char* pubkey)
    : mem_(static_cast<char*>(buffer)),
      capacity_(buffer ? len : 0),
      is_compress_(is_compress),
      log_crypt_(new LogCrypt(pubkey)),
      dirty_len_(capacity_) {
    memset(&cstream_, 0, sizeof(cstream_));
    AttachAt(0, 0);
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

void LogBuffer::AttachAt(size_t offset, size_t length) {
    if (mem_ == nullptr) {
        buff_.Reset();
        return;
    }
    buff_.Attach(mem_ + offset, length, capacity_ - offset);
    buff_.Length(off_t(length), length);
}

void LogBuffer::EndStream() {
    if (cstream_active_) {
        deflateEnd(&cstream_);
        cstream_active_ = false;
    }
}

void LogBuffer::ClearCurrent() {
    if (dirty_len_ > inflight_len_) memset(mem_ + inflight_len_, 0, dirty_len_ - inflight_len_);
    if (dirty_len_ > inflight_len_) dirty_len_ = inflight_len_;
    buff_.Length(0, 0);
    remain_nocrypt_len_ = 0;
}

size_t LogBuffer::BlockEnd(size_t pos) const {
    if (pos + kHeader + kTail > capacity_) return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(mem_ + pos);
    if (!log_magic::IsStart(p[0]) || p[3] >= 24 || p[4] >= 24) return 0;
    uint64_t len = ReadLE32(mem_ + pos + 5);
    if (len + kHeader + kTail > capacity_ - pos) return 0;
    if (mem_[pos + kHeader + len] != char(log_magic::kMagicEnd)) return 0;
    return pos + kHeader + size_t(len) + kTail;
}

void LogBuffer::Fix() {
    if (mem_ == nullptr || capacity_ < kHeader + kTail) return;
    bool is_async = false;
    uint32_t raw_len = 0;
    if (!log_crypt_->Fix(mem_, capacity_, is_async, raw_len)) {
        FindFlightBlock();
        return;
    }
    size_t max_payload = capacity_ - kHeader - kTail;
    size_t payload = raw_len;
    if (payload > max_payload) {
        // A length past the memory cannot be true; keep what the memory holds,
        // without the zeros that follow the last written byte.
        payload = max_payload;
        while (payload > 0 && mem_[kHeader + payload - 1] == 0) --payload;
        memset(mem_ + 5, 0, 4);
        LogCrypt::UpdateLogLen(mem_, uint32_t(payload));
    }
    // A crash while a block was in flight leaves the next block right behind it.
    size_t end = kHeader + payload + kTail;
    if (mem_[end - 1] == char(log_magic::kMagicEnd) && BlockEnd(end) != 0) {
        inflight_len_ = end;
        AttachAt(end, BlockEnd(end) - kTail - end);
        return;
    }
    AttachAt(0, kHeader + payload);
}

// The front block was already written and dropped, but the one behind it was
// not yet moved: it is the only block, followed by nothing but zeros.
void LogBuffer::FindFlightBlock() {
    for (size_t pos = 1; pos + kHeader + kTail <= capacity_; ++pos) {
        size_t end = BlockEnd(pos);
        if (end == 0) continue;
        size_t i = end;
        while (i < capacity_ && mem_[i] == 0) ++i;
        if (i != capacity_) continue;
        inflight_len_ = pos;
        AttachAt(pos, end - kTail - pos);
        return;
    }
}

bool LogBuffer::Reset() {
    ClearCurrent();
    if (is_compress_) {
        EndStream();
        memset(&cstream_, 0, sizeof(cstream_));
        if (deflateInit2(&cstream_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        cstream_active_ = true;
    }
    log_crypt_->SetHeaderInfo(static_cast<char*>(buff_.Ptr()), is_compress_);
    buff_.Length(kHeader, kHeader);
    if (inflight_len_ + kHeader > dirty_len_) dirty_len_ = inflight_len_ + kHeader;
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
    size_t end = inflight_len_ + before + written;
    if (end > dirty_len_) dirty_len_ = end;

    if (log_crypt_->IsCrypt()) {
        // The previous line's plain tail is enciphered together with the new bytes.
        size_t start = before - remain_nocrypt_len_;
        remain_nocrypt_len_ = log_crypt_->EncipherInPlace(base + start, remain_nocrypt_len_ + written);
    }
    buff_.Length(off_t(before + written), before + written);
    // The length grows only once the bytes are in place.
    LogCrypt::UpdateLogLen(base, uint32_t(written));
    return true;
}

bool LogBuffer::BeginFlight(AutoBuffer& out) {
    if (mem_ == nullptr || inflight_len_ > 0) return false;
    if (buff_.Length() < kHeader || LogCrypt::GetLogLen(mem_, buff_.Length()) == 0) return false;
    EndStream();
    size_t block = buff_.Length();
    LogCrypt::UpdateLogHour(mem_);
    log_crypt_->SetTailerInfo(mem_ + block);
    if (block + kTail > dirty_len_) dirty_len_ = block + kTail;
    inflight_len_ = block + kTail;
    out.Write(mem_, inflight_len_);
    AttachAt(inflight_len_, 0);
    remain_nocrypt_len_ = 0;
    return true;
}

void LogBuffer::EndFlight() {
    if (inflight_len_ == 0) return;
    size_t cur = buff_.Length();
    // The front's start byte is cleared before the move and set after it: a
    // crash during the move leaves the new block intact behind, where Fix
    // finds it; after the move the front block is the new one.
    char start = cur > 0 ? mem_[inflight_len_] : 0;
    mem_[0] = 0;
    if (cur > 1) memmove(mem_ + 1, mem_ + inflight_len_ + 1, cur - 1);
    mem_[0] = start;
    size_t stale_end = dirty_len_ > inflight_len_ + cur ? dirty_len_ : inflight_len_ + cur;
    size_t clear_from = cur > 1 ? cur : 1;
    if (stale_end > clear_from) memset(mem_ + clear_from, 0, stale_end - clear_from);
    dirty_len_ = cur;
    size_t keep_remain = remain_nocrypt_len_;
    inflight_len_ = 0;
    AttachAt(0, cur);
    remain_nocrypt_len_ = keep_remain;
}

void LogBuffer::Flush(AutoBuffer& out) {
    EndStream();
    if (mem_ == nullptr) return;
    if (inflight_len_ > 0 && BlockEnd(0) == inflight_len_) out.Write(mem_, inflight_len_);
    size_t len = buff_.Length();
    char* base = static_cast<char*>(buff_.Ptr());
    if (len >= kHeader && LogCrypt::GetLogLen(base, len) > 0) {
        LogCrypt::UpdateLogHour(base);
        log_crypt_->SetTailerInfo(base + len);
        if (inflight_len_ + len + kTail > dirty_len_) dirty_len_ = inflight_len_ + len + kTail;
        out.Write(base, len + kTail);
    }
    if (dirty_len_ > 0) memset(mem_, 0, dirty_len_);
    dirty_len_ = 0;
    inflight_len_ = 0;
    AttachAt(0, 0);
    remain_nocrypt_len_ = 0;
}

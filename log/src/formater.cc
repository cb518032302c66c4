#include "log/src/formater.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>

#include "xlogger/loginfo_extract.h"

namespace {

const char* const kLevelStrings[] = {"V", "D", "I", "W", "E", "F"};

std::atomic<int> s_error_count{0};
std::atomic<int> s_error_size{0};

// Local time text of one second, cached per thread: the local-time conversion
// is the dearest step of a line and most lines share their second.
struct TimePrefix {
    time_t sec = -1;
    char text[48];
    int len = 0;
};
thread_local TimePrefix t_prefix;

// Appends texts and decimal numbers to a fixed buffer, cutting at its size.
class LineWriter {
public:
    LineWriter(char* out, size_t size) : out_(out), size_(size) {}
    LineWriter& Put(char c) {
        if (len_ < size_) out_[len_++] = c;
        return *this;
    }
    LineWriter& Put(const char* s) {
        size_t n = strnlen(s, size_ - len_);
        memcpy(out_ + len_, s, n);
        len_ += n;
        return *this;
    }
    LineWriter& PutInt(intmax_t v) {
        char digits[24];
        int n = 0;
        uintmax_t u = v < 0 ? uintmax_t(0) - uintmax_t(v) : uintmax_t(v);
        do {
            digits[n++] = char('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) digits[n++] = '-';
        while (n > 0) Put(digits[--n]);
        return *this;
    }
    size_t Length() const { return len_; }

private:
    char* out_;
    size_t size_;
    size_t len_ = 0;
};

int FormatTime(const struct timeval& tv, char* out, size_t size) {
    if (t_prefix.sec != tv.tv_sec) {
        time_t sec = tv.tv_sec;
        struct tm tm;
        localtime_r(&sec, &tm);
        int n = snprintf(t_prefix.text, sizeof(t_prefix.text), "%d-%02d-%02d %+.1f %02d:%02d:%02d",
                         1900 + tm.tm_year, 1 + tm.tm_mon, tm.tm_mday, tm.tm_gmtoff / 3600.0, tm.tm_hour,
                         tm.tm_min, tm.tm_sec);
        t_prefix.len = std::min<int>(n, sizeof(t_prefix.text) - 1);
        t_prefix.sec = tv.tv_sec;
    }
    int ms = int(tv.tv_usec / 1000);
    if (size < size_t(t_prefix.len) + 5) return 0;
    memcpy(out, t_prefix.text, size_t(t_prefix.len));
    char* p = out + t_prefix.len;
    p[0] = '.';
    p[1] = char('0' + ms / 100 % 10);
    p[2] = char('0' + ms / 10 % 10);
    p[3] = char('0' + ms % 10);
    p[4] = '\0';
    return t_prefix.len + 4;
}

}  // namespace

void log_formater(const XLoggerInfo* info, const char* logbody, PtrBuffer& log) {
    size_t room = log.MaxLength() - log.Length();
    if (room <= 5120) {
        ++s_error_count;
        s_error_size = logbody ? int(strnlen(logbody, 1024 * 1024)) : 0;
        if (room >= 128) {
            char notice[128];
            int n = snprintf(notice, sizeof(notice), "[F]log_size <= 5*1024, err(%d, %d)\n",
                             s_error_count.load(), s_error_size.load());
            log.Write(notice, size_t(std::min<int>(n, sizeof(notice) - 1)));
            s_error_count = 0;
            s_error_size = 0;
        }
        return;
    }

    if (info != nullptr) {
        char time_text[64] = {0};
        if (info->timeval.tv_sec != 0) FormatTime(info->timeval, time_text, sizeof(time_text));
        char func[128] = {0};
        ExtractFunctionName(info->func_name, func, sizeof(func));
        unsigned level = unsigned(info->level);
        const char* letter = logbody == nullptr || level > 5 ? "F" : kLevelStrings[level];
        size_t cap = std::min<size_t>(1024, log.MaxLength() - log.Pos());
        // "[%s][%s][%jd, %jd%s][%s][%s, %s, %d][", written by hand: this is the
        // hottest part of a line and printf's parsing is most of its cost.
        LineWriter w(static_cast<char*>(log.PosPtr()), cap - 1);
        w.Put('[').Put(letter).Put("][").Put(time_text).Put("][").PutInt(info->pid).Put(", ").PutInt(
            info->tid);
        if (info->tid == info->maintid) w.Put('*');
        w.Put("][").Put(info->tag ? info->tag : "").Put("][").Put(ExtractFileName(info->filename)).Put(", ");
        w.Put(func).Put(", ").PutInt(info->line).Put("][");
        log.Length(log.Pos() + off_t(w.Length()), log.Length() + w.Length());
    }

    const char* body = logbody ? logbody : "error!! NULL==_logbody";
    size_t free_room = log.MaxLength() - log.Length();
    if (free_room > 130) {
        size_t limit = std::min<size_t>(65535, free_room - 130);
        log.Write(body, strnlen(body, limit));
    }
    char* ptr = static_cast<char*>(log.Ptr());
    if (log.Length() == 0 || ptr[log.Length() - 1] != '\n') log.Write("\n", 1);
}

#pragma once

// A cursor over memory that somebody else owns and whose size is fixed: the
// log formatter writes a line into one over a stack array, the log buffer
// keeps one over the memory-mapped buffer file.
//
// Vocabulary shared with AutoBuffer: the position (the cursor), the length
// (bytes in use) and the bound, here the maximum length.
// Invariant: 0 <= Pos() <= Length() <= MaxLength().
//
// A write never goes beyond the maximum length: what does not fit is dropped
// silently and the cursor stops at the length. Broken preconditions are
// reported through the toolkit's assertion report; the operation then copies
// nothing. The class never allocates or frees.

#include <stddef.h>
#include <sys/types.h>

class PtrBuffer {
public:
    enum TSeek {
        kSeekStart,
        kSeekCur,
        kSeekEnd,
    };

    PtrBuffer(void* _ptr, size_t _len, size_t _maxlen);
    PtrBuffer(void* _ptr, size_t _len);  // maximum length = length
    PtrBuffer();
    ~PtrBuffer() {}

    // Writes at the position, which then advances by _nLen, clamped to the length.
    void Write(const void* _pBuffer, size_t _nLen);
    // Copies min(_nLen, MaxLength() - _nPos) bytes to _nPos; the length becomes
    // at least _nPos + the bytes copied. _nPos must lie within the length.
    void Write(const void* _pBuffer, size_t _nLen, off_t _nPos);

    // Reads at the position, which then advances by the count; returns the count.
    size_t Read(void* _pBuffer, size_t _nLen);
    // Copies min(Length() - _nPos, _nLen) bytes from _nPos; returns the count.
    size_t Read(void* _pBuffer, size_t _nLen, off_t _nPos) const;

    // Moves the position, clamped to [0, Length()].
    void Seek(off_t _nOffset, TSeek _eOrigin = kSeekCur);
    // Length = min(_nLenght, MaxLength()); position = _nPos clamped to the new length.
    void Length(off_t _nPos, size_t _nLenght);

    void* Ptr() { return parray_; }
    const void* Ptr() const { return parray_; }
    void* PosPtr() { return parray_ + pos_; }
    const void* PosPtr() const { return parray_ + pos_; }

    off_t Pos() const { return pos_; }
    size_t PosLength() const { return length_ - static_cast<size_t>(pos_); }
    size_t Length() const { return length_; }
    size_t MaxLength() const { return max_length_; }

    // Replace all four fields; position 0. No check.
    void Attach(void* _pBuffer, size_t _nLen, size_t _maxlen);
    void Attach(void* _pBuffer, size_t _nLen);
    void Reset();

private:
    PtrBuffer(const PtrBuffer&) = delete;
    PtrBuffer& operator=(const PtrBuffer&) = delete;

    unsigned char* parray_;
    off_t pos_;
    size_t length_;
    size_t max_length_;
};

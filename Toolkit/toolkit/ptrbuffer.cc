/*
 * Implements a bounded cursor over borrowed memory. The overloads that take a position do the
 * copying and leave the cursor alone; the ones without it call them at Pos() and then move the
 * cursor through Seek. Seek relies on length_, so operations that change the length must do so
 * before seeking.
 */
#include "ptrbuffer.h"

#include <string.h>

#include "assert/__assert.h"
#include "buffer_seek.h"

PtrBuffer::PtrBuffer(void* _ptr, size_t _len, size_t _maxlen)
    : parray_(static_cast<unsigned char*>(_ptr)), pos_(0), length_(_len), max_length_(_maxlen) {
    ASSERT(length_ <= max_length_);
    // Reads must stay within the memory, which ends at the maximum length.
    if (length_ > max_length_) length_ = max_length_;
}

PtrBuffer::PtrBuffer(void* _ptr, size_t _len)
    : parray_(static_cast<unsigned char*>(_ptr)), pos_(0), length_(_len), max_length_(_len) {}

PtrBuffer::PtrBuffer() : parray_(nullptr), pos_(0), length_(0), max_length_(0) {}

void PtrBuffer::Write(const void* _pBuffer, size_t _nLen) {
    Write(_pBuffer, _nLen, Pos());
    // Seeks after the copy, which may have raised the length. With length and position 8 and
    // maximum 10, writing 5 bytes copies 2, and the cursor stops at 10 rather than 13.
    Seek(static_cast<off_t>(_nLen), kSeekCur);
}

void PtrBuffer::Write(const void* _pBuffer, size_t _nLen, off_t _nPos) {
    ASSERT(NULL != _pBuffer);
    ASSERT(0 <= _nPos);
    ASSERT((unsigned int)_nPos <= Length());
    if (_pBuffer == nullptr || _nPos < 0 || static_cast<size_t>(_nPos) > length_) return;

    size_t pos = static_cast<size_t>(_nPos);
    size_t room = max_length_ > pos ? max_length_ - pos : 0;
    size_t copy = _nLen < room ? _nLen : room;
    // Also keeps memcpy away from the null pointer of an empty buffer.
    if (copy == 0) return;
    memcpy(parray_ + pos, _pBuffer, copy);
    // Overwriting bytes inside the length does not shorten it.
    if (pos + copy > length_) length_ = pos + copy;
}

size_t PtrBuffer::Read(void* _pBuffer, size_t _nLen) {
    size_t nRead = Read(_pBuffer, _nLen, Pos());
    Seek(static_cast<off_t>(nRead), kSeekCur);
    return nRead;
}

size_t PtrBuffer::Read(void* _pBuffer, size_t _nLen, off_t _nPos) const {
    ASSERT(NULL != _pBuffer);
    ASSERT(0 <= _nPos);
    ASSERT((unsigned int)_nPos < Length());
    if (_pBuffer == nullptr || _nPos < 0 || static_cast<size_t>(_nPos) > length_) return 0;

    // A position equal to the length passes the check above and leaves 0 bytes available.
    size_t available = length_ - static_cast<size_t>(_nPos);
    size_t nRead = _nLen < available ? _nLen : available;
    if (nRead > 0) memcpy(_pBuffer, parray_ + _nPos, nRead);
    return nRead;
}

void PtrBuffer::Seek(off_t _nOffset, TSeek _eOrigin) {
    if (!SeekBufferPos(pos_, length_, _nOffset, _eOrigin)) ASSERT(false);
}

void PtrBuffer::Length(off_t _nPos, size_t _nLenght) {
    ASSERT(0 <= _nPos);
    ASSERT((size_t)_nPos <= _nLenght);
    ASSERT(_nLenght <= MaxLength());

    // Set before Seek, which clamps the position to the new length.
    length_ = _nLenght < max_length_ ? _nLenght : max_length_;
    Seek(_nPos, kSeekStart);
}

void PtrBuffer::Attach(void* _pBuffer, size_t _nLen, size_t _maxlen) {
    parray_ = static_cast<unsigned char*>(_pBuffer);
    pos_ = 0;
    length_ = _nLen;
    max_length_ = _maxlen;
}

void PtrBuffer::Attach(void* _pBuffer, size_t _nLen) { Attach(_pBuffer, _nLen, _nLen); }

void PtrBuffer::Reset() {
    parray_ = nullptr;
    pos_ = 0;
    length_ = 0;
    max_length_ = 0;
}

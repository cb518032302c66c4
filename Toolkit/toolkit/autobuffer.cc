#include "autobuffer.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "assert/__assert.h"
#include "buffer_seek.h"

const AutoBuffer KNullAtuoBuffer(128);

namespace {

// A zero unit would divide by zero when rounding.
size_t valid_unit(size_t unit) { return unit == 0 ? 1 : unit; }

}  // namespace

AutoBuffer::AutoBuffer(size_t _size)
    : parray_(nullptr), pos_(0), length_(0), m_nCapacity(0), m_nMallocUnitSize(valid_unit(_size)) {}

AutoBuffer::AutoBuffer(void* _pbuffer, size_t _len, size_t _size)
    : parray_(nullptr), pos_(0), length_(0), m_nCapacity(0), m_nMallocUnitSize(valid_unit(_size)) {
    Attach(_pbuffer, _len);
}

AutoBuffer::AutoBuffer(const void* _pbuffer, size_t _len, size_t _size)
    : parray_(nullptr), pos_(0), length_(0), m_nCapacity(0), m_nMallocUnitSize(valid_unit(_size)) {
    Write(0, _pbuffer, _len);
}

AutoBuffer::~AutoBuffer() { Reset(); }

void AutoBuffer::AddCapacity(size_t _len) { __FitSize(Capacity() + _len); }

void AutoBuffer::AllocWrite(size_t _readytowrite, bool _changelength) {
    size_t nLen = static_cast<size_t>(Pos()) + _readytowrite;
    __FitSize(nLen);
    if (_changelength && nLen <= m_nCapacity && nLen > length_) length_ = nLen;
}

void AutoBuffer::Write(const void* _pbuffer, size_t _len) {
    Write(Pos(), _pbuffer, _len);
    Seek(static_cast<off_t>(_len), kSeekCur);
}

void AutoBuffer::Write(off_t& _pos, const void* _pbuffer, size_t _len) {
    Write(static_cast<const off_t&>(_pos), _pbuffer, _len);
    _pos += static_cast<off_t>(_len);
}

void AutoBuffer::Write(const off_t& _pos, const void* _pbuffer, size_t _len) {
    ASSERT(NULL != _pbuffer || 0 == _len);
    ASSERT(0 <= _pos);
    ASSERT((size_t)_pos <= Length());
    if ((_pbuffer == nullptr && _len != 0) || _pos < 0 || static_cast<size_t>(_pos) > length_) return;

    size_t end = static_cast<size_t>(_pos) + _len;
    if (end < _len) return;  // overflow
    // The bytes may be our own (Write of this buffer): growth may move them.
    const uintptr_t src = reinterpret_cast<uintptr_t>(_pbuffer);
    const uintptr_t own = reinterpret_cast<uintptr_t>(parray_);
    const bool inside = parray_ != nullptr && src >= own && src < own + m_nCapacity;
    __FitSize(end);
    if (end > m_nCapacity) return;  // growth failed

    const void* from = inside ? parray_ + (src - own) : _pbuffer;
    if (_len > 0) memmove(parray_ + _pos, from, _len);
    if (end > length_) length_ = end;
}

void AutoBuffer::Write(TSeek _seek, const void* _pbuffer, size_t _len) {
    off_t pos = 0;
    switch (_seek) {
        case kSeekStart:
            pos = 0;
            break;
        case kSeekCur:
            pos = pos_;
            break;
        case kSeekEnd:
            pos = static_cast<off_t>(length_);
            break;
        default:
            ASSERT(false);
            break;
    }
    Write(static_cast<const off_t&>(pos), _pbuffer, _len);
}

void AutoBuffer::Write(const AutoBuffer& _buffer) { Write(_buffer.Ptr(), _buffer.Length()); }

void AutoBuffer::Write(off_t& _pos, const AutoBuffer& _buffer) {
    Write(_pos, _buffer.Ptr(), _buffer.Length());
}

void AutoBuffer::Write(const off_t& _pos, const AutoBuffer& _buffer) {
    Write(_pos, _buffer.Ptr(), _buffer.Length());
}

size_t AutoBuffer::Read(void* _pbuffer, size_t _len) {
    size_t readlen = Read(Pos(), _pbuffer, _len);
    Seek(static_cast<off_t>(readlen), kSeekCur);
    return readlen;
}

size_t AutoBuffer::Read(off_t& _pos, void* _pbuffer, size_t _len) const {
    size_t readlen = Read(static_cast<const off_t&>(_pos), _pbuffer, _len);
    _pos += static_cast<off_t>(readlen);
    return readlen;
}

size_t AutoBuffer::Read(const off_t& _pos, void* _pbuffer, size_t _len) const {
    ASSERT(NULL != _pbuffer);
    ASSERT(0 <= _pos);
    ASSERT((size_t)_pos <= Length());
    if (_pbuffer == nullptr || _pos < 0 || static_cast<size_t>(_pos) > length_) return 0;

    size_t available = length_ - static_cast<size_t>(_pos);
    size_t readlen = _len < available ? _len : available;
    if (readlen > 0) memcpy(_pbuffer, parray_ + _pos, readlen);
    return readlen;
}

size_t AutoBuffer::Read(AutoBuffer& _rhs, size_t _len) {
    size_t readlen = Read(Pos(), _rhs, _len);
    Seek(static_cast<off_t>(readlen), kSeekCur);
    return readlen;
}

size_t AutoBuffer::Read(off_t& _pos, AutoBuffer& _rhs, size_t _len) const {
    size_t readlen = Read(static_cast<const off_t&>(_pos), _rhs, _len);
    _pos += static_cast<off_t>(readlen);
    return readlen;
}

size_t AutoBuffer::Read(const off_t& _pos, AutoBuffer& _rhs, size_t _len) const {
    if (_pos < 0 || static_cast<size_t>(_pos) > length_) return 0;
    size_t available = length_ - static_cast<size_t>(_pos);
    size_t readlen = _len < available ? _len : available;
    if (readlen == 0) return 0;
    if (&_rhs == this) {
        // Writing may move our own array; copy the bytes out first.
        unsigned char* copy = static_cast<unsigned char*>(malloc(readlen));
        if (copy == nullptr) return 0;
        memcpy(copy, parray_ + _pos, readlen);
        _rhs.Write(copy, readlen);
        free(copy);
    } else {
        _rhs.Write(parray_ + _pos, readlen);
    }
    return readlen;
}

void AutoBuffer::Seek(off_t _offset, TSeek _eorigin) {
    if (!SeekBufferPos(pos_, length_, _offset, _eorigin)) ASSERT(false);
}

off_t AutoBuffer::Move(off_t _movelen) {
    if (_movelen > 0) {
        size_t n = static_cast<size_t>(_movelen);
        __FitSize(length_ + n);
        if (length_ + n > m_nCapacity) return static_cast<off_t>(length_);  // growth failed
        memmove(parray_ + n, parray_, length_);
        memset(parray_, 0, n);
        Length(pos_ + _movelen, length_ + n);
    } else {
        size_t n = static_cast<size_t>(-_movelen);
        if (n > length_) n = length_;
        if (n > 0) memmove(parray_, parray_ + n, length_ - n);
        off_t pos = pos_ - static_cast<off_t>(n);
        Length(pos < 0 ? 0 : pos, length_ - n);
    }
    return static_cast<off_t>(length_);
}

void AutoBuffer::Length(off_t _pos, size_t _lenght) {
    ASSERT(0 <= _pos);
    ASSERT((size_t)_pos <= _lenght);
    ASSERT(_lenght <= Capacity());

    length_ = _lenght <= m_nCapacity ? _lenght : m_nCapacity;
    Seek(_pos, kSeekStart);
}

void* AutoBuffer::Ptr(off_t _offset) { return parray_ + _offset; }

const void* AutoBuffer::Ptr(off_t _offset) const { return parray_ + _offset; }

void* AutoBuffer::PosPtr() { return parray_ + pos_; }

const void* AutoBuffer::PosPtr() const { return parray_ + pos_; }

void AutoBuffer::Attach(void* _pbuffer, size_t _len) {
    Reset();
    parray_ = static_cast<unsigned char*>(_pbuffer);
    length_ = _len;
    m_nCapacity = _len;
}

void AutoBuffer::Attach(AutoBuffer& _rhs) {
    if (&_rhs == this) return;
    Reset();
    parray_ = _rhs.parray_;
    pos_ = _rhs.pos_;
    length_ = _rhs.length_;
    m_nCapacity = _rhs.m_nCapacity;
    _rhs.parray_ = nullptr;
    _rhs.pos_ = 0;
    _rhs.length_ = 0;
    _rhs.m_nCapacity = 0;
}

void* AutoBuffer::Detach(size_t* _plen) {
    unsigned char* ret = parray_;
    if (_plen != nullptr) *_plen = length_;
    parray_ = nullptr;
    pos_ = 0;
    length_ = 0;
    m_nCapacity = 0;
    return ret;
}

void AutoBuffer::Reset() {
    free(parray_);
    parray_ = nullptr;
    pos_ = 0;
    length_ = 0;
    m_nCapacity = 0;
}

void AutoBuffer::__FitSize(size_t _len) {
    if (_len <= m_nCapacity) return;

    size_t unit = m_nMallocUnitSize;
    size_t nMallocSize = _len > SIZE_MAX - (unit - 1) ? 0 : (_len + unit - 1) - ((_len + unit - 1) % unit);
    void* p = nMallocSize != 0 ? realloc(parray_, nMallocSize) : nullptr;

    ASSERT2(p, "_len=%llu, m_nMallocUnitSize=%llu, nMallocSize=%llu, m_nCapacity=%llu",
            (unsigned long long)_len, (unsigned long long)m_nMallocUnitSize, (unsigned long long)nMallocSize,
            (unsigned long long)m_nCapacity);
    ASSERT2(_len <= 10 * 1024 * 1024, "%u", (uint32_t)_len);
    if (p == nullptr) return;  // the old array and capacity stay

    parray_ = static_cast<unsigned char*>(p);
    memset(parray_ + m_nCapacity, 0, nMallocSize - m_nCapacity);
    m_nCapacity = nMallocSize;
}

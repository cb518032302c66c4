#pragma once

// An owning byte buffer that grows in whole units with realloc; the appender,
// the compression and encryption steps and the file writer pass these around.
//
// Vocabulary shared with PtrBuffer: the position (the cursor), the length
// (bytes in use) and the bound, here the capacity (bytes allocated, 0 or a
// multiple of the unit). Invariant: 0 <= Pos() <= Length() <= Capacity().
// Bytes between the length and the capacity are zero when first allocated.
//
// Growth that fails keeps the old array and capacity, and the write that
// needed it copies nothing. Broken preconditions are reported through the
// toolkit's assertion report and the operation then stays within the buffer.
// Ownership of the array moves only through Attach and Detach.

#include <stddef.h>
#include <sys/types.h>

class AutoBuffer {
public:
    enum TSeek {
        kSeekStart,
        kSeekCur,
        kSeekEnd,
    };

    explicit AutoBuffer(size_t _size = 128);
    // Adopts a block from malloc as the array: length = capacity = _len.
    AutoBuffer(void* _pbuffer, size_t _len, size_t _size = 128);
    // Copies the data in; the position stays 0.
    AutoBuffer(const void* _pbuffer, size_t _len, size_t _size = 128);
    ~AutoBuffer();

    // Grows the capacity by at least _len bytes.
    void AddCapacity(size_t _len);
    // Makes room for _readytowrite bytes at the position; with _changelength
    // the length covers them. The position is unchanged.
    void AllocWrite(size_t _readytowrite, bool _changelength = true);

    // Writes at the position, which then advances.
    void Write(const void* _pbuffer, size_t _len);
    // Writes at _pos, which then advances.
    void Write(off_t& _pos, const void* _pbuffer, size_t _len);
    // Writes at _pos, which must lie within the length; the position is unchanged.
    void Write(const off_t& _pos, const void* _pbuffer, size_t _len);
    // Writes at 0, the position or the length; the position is unchanged.
    void Write(TSeek _seek, const void* _pbuffer, size_t _len);
    // The same forms with the bytes of another buffer (0 .. its length).
    void Write(const AutoBuffer& _buffer);
    void Write(off_t& _pos, const AutoBuffer& _buffer);
    void Write(const off_t& _pos, const AutoBuffer& _buffer);

    // Copies min(Length() - pos, _len) bytes from the position (advancing it),
    // from _pos (advancing it) or from a fixed _pos; returns the count.
    size_t Read(void* _pbuffer, size_t _len);
    size_t Read(off_t& _pos, void* _pbuffer, size_t _len) const;
    size_t Read(const off_t& _pos, void* _pbuffer, size_t _len) const;
    // The same, appending the bytes to another buffer at its position.
    size_t Read(AutoBuffer& _rhs, size_t _len);
    size_t Read(off_t& _pos, AutoBuffer& _rhs, size_t _len) const;
    size_t Read(const off_t& _pos, AutoBuffer& _rhs, size_t _len) const;

    // Moves the position, clamped to [0, Length()].
    void Seek(off_t _offset, TSeek _eorigin = kSeekCur);
    // n > 0 shifts the content n bytes towards the end behind n zero bytes;
    // n <= 0 drops the first -n bytes. The position follows. Returns the length.
    off_t Move(off_t _movelen);
    // Length = _lenght; position = _pos clamped to [0, _lenght].
    void Length(off_t _pos, size_t _lenght);

    void* Ptr(off_t _offset = 0);
    const void* Ptr(off_t _offset = 0) const;
    void* PosPtr();
    const void* PosPtr() const;
    off_t Pos() const { return pos_; }
    size_t PosLength() const { return length_ - static_cast<size_t>(pos_); }
    size_t Length() const { return length_; }
    size_t Capacity() const { return m_nCapacity; }

    // Frees the own array and adopts a block from malloc: length = capacity = _len.
    void Attach(void* _pbuffer, size_t _len);
    // Frees the own array and takes over the other's; the other is left empty.
    void Attach(AutoBuffer& _rhs);
    // Gives up the array (free it with free()); stores the length when asked.
    void* Detach(size_t* _plen = nullptr);

    // Frees the array; the unit stays.
    void Reset();

private:
    void __FitSize(size_t _len);

    AutoBuffer(const AutoBuffer&) = delete;
    AutoBuffer& operator=(const AutoBuffer&) = delete;

    unsigned char* parray_;
    off_t pos_;
    size_t length_;
    size_t m_nCapacity;
    size_t m_nMallocUnitSize;
};

extern const AutoBuffer KNullAtuoBuffer;

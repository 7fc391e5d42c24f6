#pragma once
// The engine's byte stream over a file, read and written directly or through
// a buffer of its own, with a logical position, absolute seeks relative to
// the file's start and a text-line reader. Every Store and Read goes through
// one. Numbers in records are little-endian; WriteLE/ReadLE write and read
// one plain value in that order.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

class kstring;

static_assert(std::endian::native == std::endian::little,
              "record fields are written in host order, which must be little-endian");

// Open flags (the byte given to kstream::Open).
namespace kopenflags {
constexpr uint8_t Memory = 0x01;    // ignored by Open
constexpr uint8_t File = 0x02;      // always set by Open
constexpr uint8_t Refused = 0x04;   // Open fails at once
constexpr uint8_t ReadOnly = 0x08;  // with Writable: read and write an existing file
constexpr uint8_t Writable = 0x10;  // without ReadOnly: create or truncate for writing
constexpr uint8_t TextMode = 0x40;
constexpr uint8_t Kept = 0x80;      // kept in the flags, no effect
}  // namespace kopenflags

class kstream {
public:
    enum Backend : uint8_t { Closed = 0, PlainFile = 1, BufferedFile = 2, MemoryBlocks = 3 };

    uint8_t readahead = 1;    // 1: read direction; 0: write direction (pending writes)
    int64_t startpos = 0;     // the file's start, taken when opened
    int64_t position = 0;     // where the next read or write takes place
    uint32_t buffersize = 0;  // 0 = no buffer
    uint32_t endoffset = 0;   // memory back end: bytes used in the last block
    int64_t bufferpos = -1;   // file position of the first buffered byte; -1 = none
    uint32_t bufferfill = 0;  // buffered bytes
    uint8_t* buffer = nullptr;
    FILE* file = nullptr;
    uint8_t flags = 0;  // 0 = closed
    uint8_t backend = Closed;

    // Memory back end: heap blocks of buffersize bytes each. Nothing opens it;
    // it is kept so that Close frees whatever blocks a stream holds.
    std::vector<uint8_t*> blocks;
    uint16_t blockindex = 0;
    uint32_t blockoffset = 0;

    kstream() = default;
    kstream(const kstream&) = delete;
    kstream& operator=(const kstream&) = delete;
    ~kstream();

    bool Open(uint8_t openflags, const kstring& path, uint32_t buffersize = 0);
    void Close();
    void Flush();
    void Seek(uint32_t offset);
    uint32_t Read(void* destination, uint32_t size, uint32_t count);
    void Write(const void* source, uint32_t size, uint32_t count);
    kstring& ReadLine(kstring& line);

    bool IsOpen() const { return flags != 0; }
    // Offset of the logical position from the file's start.
    int64_t Offset() const { return position - startpos; }

    template <typename T>
    void WriteLE(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        Write(&value, sizeof(T), 1);
    }
    // True when the whole value was read; the value is untouched otherwise.
    template <typename T>
    bool ReadLE(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char bytes[sizeof(T)];
        if (Read(bytes, 1, sizeof(T)) != sizeof(T)) return false;
        std::memcpy(&value, bytes, sizeof(T));
        return true;
    }

private:
    uint32_t ReadBuffered(uint8_t* destination, uint32_t bytes);
    void WriteBuffered(const uint8_t* source, uint32_t bytes);
    void WriteRunOut();        // writes the collected run at bufferpos
    void ToReadDirection();
    void ToWriteDirection();
    void WriteAt(int64_t filepos, const uint8_t* source, uint32_t bytes);
};

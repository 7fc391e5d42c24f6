#pragma once
// The engine's string value: a counted string of 8-bit Latin-1 characters.
// `data` always points at `length` + 1 bytes, the last one NUL.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kioobject.h"

class kstream;

class kstring : public kioobject {
public:
    // The fields are public: the engine reads them directly.
    char* data;
    uint32_t length;

    kstring();                           // the empty string
    kstring(const kstring& other);       // copy
    kstring(kstring&& other) noexcept;   // takes the buffer; other becomes empty
    kstring(const char* chars);          // up to the first NUL; null gives ""
    kstring(uint32_t maxcount, char* heapbuffer);  // takes the buffer over (FromBuffer)
    explicit kstring(char c);            // one character; NUL gives ""
    ~kstring() override;

    static kstring CopyConstruct(const kstring& other) { return kstring(other); }
    static kstring FromChars(const char* chars) { return kstring(chars); }
    // Copies at most maxcount characters (stopping at a NUL) from a heap
    // buffer allocated with new[]; the buffer is freed.
    static kstring FromBuffer(uint32_t maxcount, char* heapbuffer) {
        return kstring(maxcount, heapbuffer);
    }
    static kstring FromChar(char c) { return kstring(c); }

    kstring& operator=(const kstring& other) { return Assign(other); }
    kstring& operator=(kstring&& other) noexcept { return Take(other); }
    kstring& operator=(const char* chars) { return AssignChars(chars); }

    kstring& Take(kstring& other) noexcept;
    kstring& Assign(const kstring& other);
    kstring& AssignChars(const char* chars);

    const char* c_str() const { return data; }
    bool empty() const { return length == 0; }

    // Comparison: bytes compare as signed 8-bit values.
    static bool Less(const kstring& a, const kstring& b);
    static bool Equals(const kstring& a, const kstring& b);
    static bool Differs(const kstring& a, const kstring& b) { return !Equals(a, b); }
    friend bool operator<(const kstring& a, const kstring& b) { return Less(a, b); }
    friend bool operator==(const kstring& a, const kstring& b) { return Equals(a, b); }
    friend bool operator!=(const kstring& a, const kstring& b) { return !Equals(a, b); }

    static constexpr uint32_t npos = 0xFFFFFFFFu;

    // First position p >= start where the needle lies wholly inside the
    // window [start, start + count); npos when there is none.
    static uint32_t Find(const kstring& haystack, const kstring& needle, uint32_t start = 0,
                         uint32_t count = npos);
    // Every such position, ascending, overlapping occurrences included.
    static std::vector<uint32_t> FindAll(const kstring& haystack, const kstring& needle,
                                         uint32_t start = 0, uint32_t count = npos);
    // data + index for index <= length; past that a per-thread scratch byte
    // holding 0.
    static char* CharAt(kstring& s, uint32_t index);
    static const char* CharAt(const kstring& s, uint32_t index);
    static kstring Substring(const kstring& s, uint32_t start, uint32_t count = npos);

    // Editing in place.
    kstring& Append(const kstring& other);
    static kstring Concat(const kstring& a, const kstring& b);
    kstring& Repeat(uint32_t n);
    kstring& Insert(uint32_t index, const kstring& other);
    kstring& Erase(uint32_t index, uint32_t count);
    kstring& ReplaceAll(const kstring& pattern, const kstring& replacement);
    kstring& TrimLeft();
    kstring& StripNewline();

    // printf-style formatting bounded by cap characters. Returns the length of
    // the complete formatted text, or a negative value when formatting failed.
    int32_t Format(const char* format, uint32_t cap, ...) __attribute__((format(printf, 2, 4)));
    int32_t VFormat(const char* format, uint32_t cap, va_list args)
        __attribute__((format(printf, 2, 0)));

    // Splitting and joining. Split of the empty string gives no pieces.
    static std::vector<kstring> Split(const kstring& s, const kstring& separator,
                                      uint8_t dropempty = 0);
    static std::vector<std::unique_ptr<kstring>> SplitToPointers(const kstring& s,
                                                                 const kstring& separator);
    // [0, index) and [index, length); nothing when index > length.
    static std::optional<std::pair<kstring, kstring>> SplitAt(const kstring& s, uint32_t index);
    static kstring Join(const kstring* pieces, uint32_t count, const kstring& separator);
    static kstring Join(const std::vector<kstring>& pieces, const kstring& separator) {
        return Join(pieces.data(), static_cast<uint32_t>(pieces.size()), separator);
    }
    // A null entry is an empty piece when keepnull is set, else left out.
    static kstring JoinPointers(const kstring* const* pieces, uint32_t count,
                                const kstring& separator, uint8_t keepnull);

    // The word tokenizer of the console and of description files. Quoted
    // words lose their first and last character and get flag 1.
    static std::vector<kstring> Tokenize(const kstring& line,
                                         std::vector<uint8_t>* quoted = nullptr);

    // One line, byte by byte, stopping after a NUL, a newline, the max-th
    // byte or the end of data; the stopping byte is not kept.
    kstring& ReadLine(kstream* stream, uint32_t max);
    void ReadFileLine(FILE* file, uint32_t max);

    // kioobject
    kstring& ToText(kstring& out, uint32_t format) const override;
    bool FromText(const kstring& text) override;
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;

private:
    // Replaces the contents with n bytes from src (src may alias nothing of ours).
    void SetBytes(const char* src, uint32_t n);
};

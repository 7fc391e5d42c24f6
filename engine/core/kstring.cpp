/*
 * Holds a byte string as a length plus a heap buffer that always ends in a '\0' one past the
 * length, so the bytes can go straight to C calls. Each edit builds a fresh buffer of the final
 * size and copies into it before freeing the old one, which lets the source of an edit lie inside
 * the string itself. Search, splitting and joining build on FindAll and Substring, and ReplaceAll
 * is a Split followed by a Join. Lines are read a byte at a time from a kstream or a FILE, and
 * Store and Read write the string as a length-prefixed binary record or as one text line.
 */
#include "kstring.h"

#include <cstdlib>
#include <cstring>

#include "kstream.h"

namespace {

// Allocates one byte more than the length and sets that byte to the terminator; the other bytes
// are left for the caller to fill.
char* NewBuffer(uint32_t length) {
    char* buffer = new char[static_cast<size_t>(length) + 1];
    buffer[length] = '\0';
    return buffer;
}

// Space, tab, newline and the byte 0xA0 count as blanks; a carriage return does not.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || static_cast<unsigned char>(c) == 0xA0;
}

// Used by CharAt for indexes past the end. One per thread: the description
// compiler's thread and the main thread both read characters this way.
thread_local char scratchbyte = 0;

}  // namespace

// ---- construction -----------------------------------------------------------

kstring::kstring() : data(NewBuffer(0)), length(0) {}

// Only the counted bytes are copied, because NewBuffer has already placed the terminator.
kstring::kstring(const kstring& other) : kioobject(other), data(NewBuffer(other.length)), length(other.length) {
    std::memcpy(data, other.data, length);
}

// The source keeps a fresh empty buffer rather than null, so it stays usable and its destructor
// frees a valid buffer.
kstring::kstring(kstring&& other) noexcept : kioobject(other), data(other.data), length(other.length) {
    other.data = NewBuffer(0);
    other.length = 0;
}

// A null pointer gives an empty string.
kstring::kstring(const char* chars) : data(nullptr), length(0) {
    const uint32_t n = chars ? static_cast<uint32_t>(std::strlen(chars)) : 0;
    data = NewBuffer(n);
    if (n) std::memcpy(data, chars, n);
    length = n;
}

// Takes ownership of heapbuffer and deletes it whatever happens, and copies only the bytes before
// the first '\0' or maxcount. For example, maxcount 5 over "ab\0xy" keeps "ab".
kstring::kstring(uint32_t maxcount, char* heapbuffer) : data(nullptr), length(0) {
    uint32_t n = 0;
    if (heapbuffer)
        while (n < maxcount && heapbuffer[n] != '\0') ++n;
    data = NewBuffer(n);
    if (n) std::memcpy(data, heapbuffer, n);
    length = n;
    delete[] heapbuffer;
}

// A '\0' character gives an empty string, because the length counts only the bytes before the
// terminator.
kstring::kstring(char c) : data(nullptr), length(0) {
    length = c != '\0' ? 1 : 0;
    data = NewBuffer(length);
    if (length) data[0] = c;
}

kstring::~kstring() { delete[] data; }

// The new buffer is filled before the old one is freed, so src may point into data; TrimLeft and
// StripNewline depend on this.
void kstring::SetBytes(const char* src, uint32_t n) {
    char* fresh = NewBuffer(n);
    if (n) std::memcpy(fresh, src, n);
    delete[] data;
    data = fresh;
    length = n;
}

// Steals the other buffer without copying and leaves other empty. Taking from itself changes
// nothing.
kstring& kstring::Take(kstring& other) noexcept {
    if (&other == this) return *this;
    delete[] data;
    data = other.data;
    length = other.length;
    other.data = NewBuffer(0);
    other.length = 0;
    return *this;
}

kstring& kstring::Assign(const kstring& other) {
    if (&other != this) SetBytes(other.data, other.length);
    return *this;
}

kstring& kstring::AssignChars(const char* chars) {
    const uint32_t n = chars ? static_cast<uint32_t>(std::strlen(chars)) : 0;
    SetBytes(chars, n);
    return *this;
}

// ---- comparison and search ----------------------------------------------------

bool kstring::Less(const kstring& a, const kstring& b) {
    // An empty string sorts before every non-empty one. Bytes compare as signed char, so bytes
    // from 0x80 up sort before plain ASCII, and a proper prefix sorts first: "ab" comes before
    // "abc".
    if (a.length == 0) return b.length != 0;
    if (b.length == 0) return false;
    const uint32_t shorter = a.length < b.length ? a.length : b.length;
    for (uint32_t i = 0; i < shorter; ++i) {
        const auto x = static_cast<signed char>(a.data[i]);
        const auto y = static_cast<signed char>(b.data[i]);
        if (x != y) return x < y;
    }
    return a.length < b.length;
}

bool kstring::Equals(const kstring& a, const kstring& b) {
    return a.length == b.length && std::memcmp(a.data, b.data, a.length) == 0;
}

namespace {

// Candidate positions [start, end) for a needle of length n; false when there
// is no candidate window at all.
bool CandidateRange(uint32_t haylength, uint32_t n, uint32_t start, uint32_t count,
                    uint32_t& end) {
    // An empty needle, or one longer than the haystack or the window, has no candidates. Example:
    // haylength 10, needle length 3, start 2, count 5 gives windowbound 5 and haybound 8, so end
    // is 5 and the tried positions are 2, 3 and 4.
    if (n == 0 || n > haylength || n > count || start >= haylength) return false;
    // The sum is taken in 64 bits so that a count near 0xFFFFFFFF cannot wrap around; in that case
    // the haystack bounds the range.
    const uint64_t windowbound = static_cast<uint64_t>(start) + count - n + 1;
    const uint32_t haybound = haylength - n + 1;
    end = windowbound > 0xFFFFFFFFull ? haybound
                                      : (windowbound < haybound ? static_cast<uint32_t>(windowbound)
                                                                : haybound);
    return true;
}

}  // namespace

// Returns the first match inside the window, or npos.
uint32_t kstring::Find(const kstring& haystack, const kstring& needle, uint32_t start,
                       uint32_t count) {
    uint32_t end = 0;
    if (!CandidateRange(haystack.length, needle.length, start, count, end)) return npos;
    for (uint32_t p = start; p < end; ++p)
        if (std::memcmp(haystack.data + p, needle.data, needle.length) == 0) return p;
    return npos;
}

// Overlapping matches are all reported: "aa" in "aaa" gives positions 0 and 1.
std::vector<uint32_t> kstring::FindAll(const kstring& haystack, const kstring& needle,
                                       uint32_t start, uint32_t count) {
    std::vector<uint32_t> positions;
    uint32_t end = 0;
    if (!CandidateRange(haystack.length, needle.length, start, count, end)) return positions;
    for (uint32_t p = start; p < end; ++p)
        if (std::memcmp(haystack.data + p, needle.data, needle.length) == 0) positions.push_back(p);
    return positions;
}

// An index equal to the length yields the terminator. Any larger index yields a per-thread scratch
// byte that is reset to 0 on each such call, so writes through it do not last.
char* kstring::CharAt(kstring& s, uint32_t index) {
    if (index <= s.length) return s.data + index;
    scratchbyte = 0;
    return &scratchbyte;
}

const char* kstring::CharAt(const kstring& s, uint32_t index) {
    if (index <= s.length) return s.data + index;
    scratchbyte = 0;
    return &scratchbyte;
}

// Returns an empty string when start is at or past the end or count is 0; otherwise count is
// clipped to the bytes that remain.
kstring kstring::Substring(const kstring& s, uint32_t start, uint32_t count) {
    kstring piece;
    if (start >= s.length || count == 0) return piece;
    const uint32_t rest = s.length - start;
    piece.SetBytes(s.data + start, count < rest ? count : rest);
    return piece;
}

// ---- building and editing -------------------------------------------------------

kstring& kstring::Append(const kstring& other) {
    // Both old parts are copied before the old buffer is freed, so appending a string to itself
    // works.
    if (other.length == 0) return *this;
    const uint32_t n = length + other.length;
    char* fresh = NewBuffer(n);
    std::memcpy(fresh, data, length);
    std::memcpy(fresh + length, other.data, other.length);  // other may be *this: old buffer still alive
    delete[] data;
    data = fresh;
    length = n;
    return *this;
}

kstring kstring::Concat(const kstring& a, const kstring& b) {
    kstring joined(a);
    joined.Append(b);
    return joined;
}

// The total is capped at 0xFFFFFFFE so the length stays below 0xFFFFFFFF; larger totals throw
// bad_alloc. n 0 empties the string, and "ab" repeated 3 times gives 6 bytes.
kstring& kstring::Repeat(uint32_t n) {
    if (length == 0) return *this;
    const uint64_t total = static_cast<uint64_t>(length) * n;
    if (total > 0xFFFFFFFEull) throw std::bad_alloc();
    char* fresh = NewBuffer(static_cast<uint32_t>(total));
    for (uint32_t i = 0; i < n; ++i) std::memcpy(fresh + static_cast<size_t>(i) * length, data, length);
    delete[] data;
    data = fresh;
    length = static_cast<uint32_t>(total);
    return *this;
}

// An index past the end is clipped, so the insert becomes an append.
kstring& kstring::Insert(uint32_t index, const kstring& other) {
    if (other.length == 0) return *this;
    if (index > length) index = length;
    const uint32_t n = length + other.length;
    char* fresh = NewBuffer(n);
    std::memcpy(fresh, data, index);
    std::memcpy(fresh + index, other.data, other.length);
    std::memcpy(fresh + index + other.length, data + index, length - index);
    delete[] data;
    data = fresh;
    length = n;
    return *this;
}

// The count is clipped to the bytes from index to the end; an index at or past the end changes
// nothing.
kstring& kstring::Erase(uint32_t index, uint32_t count) {
    if (index >= length || count == 0) return *this;
    const uint32_t rest = length - index;
    const uint32_t removed = count < rest ? count : rest;
    const uint32_t n = length - removed;
    char* fresh = NewBuffer(n);
    std::memcpy(fresh, data, index);
    std::memcpy(fresh + index, data + index + removed, rest - removed);
    delete[] data;
    data = fresh;
    length = n;
    return *this;
}

kstring& kstring::ReplaceAll(const kstring& pattern, const kstring& replacement) {
    // Copies are taken first because the final Take replaces this string's buffer. An empty
    // pattern has no matches, so the string stays unchanged.
    const kstring pat(pattern), rep(replacement);  // either may be *this
    std::vector<kstring> pieces = Split(*this, pat, 0);
    kstring joined = Join(pieces, rep);
    return Take(joined);
}

kstring& kstring::TrimLeft() {
    uint32_t n = 0;
    while (n < length && IsBlank(data[n])) ++n;
    if (n) SetBytes(data + n, length - n);
    return *this;
}

// Removes a single trailing '\n' only.
kstring& kstring::StripNewline() {
    if (length && data[length - 1] == '\n') SetBytes(data, length - 1);
    return *this;
}

int32_t kstring::Format(const char* format, uint32_t cap, ...) {
    va_list args;
    va_start(args, cap);
    const int32_t result = VFormat(format, cap, args);
    va_end(args);
    return result;
}

// Returns vsnprintf's full count even when cap shortens the kept text. For example, "%d" with
// 12345 and cap 3 keeps "123" and returns 5. A null format empties the string and returns -1.
int32_t kstring::VFormat(const char* format, uint32_t cap, va_list args) {
    if (format == nullptr) {
        SetBytes(nullptr, 0);
        return -1;
    }
    // Measure first, so that a generous cap costs no more than the text.
    va_list measure;
    // Measuring uses up a va_list, so it runs on a copy and the original stays fresh for the real
    // write.
    va_copy(measure, args);
    const int written = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A result of zero or an error empties the string and returns that result.
    if (written <= 0) {
        SetBytes(nullptr, 0);
        return written;
    }
    const uint32_t kept = static_cast<uint32_t>(written) < cap ? static_cast<uint32_t>(written) : cap;
    char* buffer = NewBuffer(kept);
    std::vsnprintf(buffer, static_cast<size_t>(kept) + 1, format, args);
    delete[] data;
    data = buffer;
    length = kept;
    return written;
}

// ---- splitting and joining ------------------------------------------------------

std::vector<kstring> kstring::Split(const kstring& s, const kstring& separator, uint8_t dropempty) {
    // Empty text gives no pieces at all, not one empty piece. Example: "a,,b" split on "," gives
    // "a", "" and "b", and with dropempty only "a" and "b". A separator at the very start or end
    // adds an empty piece there.
    std::vector<kstring> pieces;
    if (s.length == 0) return pieces;
    const std::vector<uint32_t> hits = FindAll(s, separator, 0, s.length);
    if (hits.empty()) {
        pieces.emplace_back(s);
        return pieces;
    }
    pieces.reserve(hits.size() + 1);
    uint32_t cursor = 0;
    for (uint32_t p : hits) {
        pieces.push_back(cursor < p ? Substring(s, cursor, p - cursor) : kstring());
        cursor = p + separator.length;
    }
    pieces.push_back(cursor < s.length ? Substring(s, cursor) : kstring());
    if (dropempty) {
        std::vector<kstring> kept;
        for (kstring& piece : pieces)
            if (piece.length) kept.push_back(std::move(piece));
        return kept;
    }
    return pieces;
}

// Keeps the empty pieces, since Split is called with dropempty 0.
std::vector<std::unique_ptr<kstring>> kstring::SplitToPointers(const kstring& s,
                                                              const kstring& separator) {
    std::vector<std::unique_ptr<kstring>> pointers;
    for (kstring& piece : Split(s, separator, 0))
        pointers.push_back(std::make_unique<kstring>(std::move(piece)));
    return pointers;
}

// An index equal to the length is allowed and gives an empty second part; a larger index gives
// nothing.
std::optional<std::pair<kstring, kstring>> kstring::SplitAt(const kstring& s, uint32_t index) {
    if (index > s.length) return std::nullopt;
    return std::make_pair(Substring(s, 0, index), Substring(s, index));
}

kstring kstring::Join(const kstring* pieces, uint32_t count, const kstring& separator) {
    std::vector<const kstring*> pointers(count);
    for (uint32_t i = 0; i < count; ++i) pointers[i] = &pieces[i];
    return JoinPointers(pointers.data(), count, separator, 1);
}

// Runs in two passes, first summing the size and then copying, so only one buffer is allocated.
// With keepnull a null entry counts as an empty piece between separators, and without it the entry
// is skipped. For example, {"a", null, "b"} with "-" gives "a--b" with keepnull and "a-b" without
// it.
kstring kstring::JoinPointers(const kstring* const* pieces, uint32_t count,
                              const kstring& separator, uint8_t keepnull) {
    uint64_t total = 0;
    bool first = true;
    for (uint32_t i = 0; i < count; ++i) {
        if (!pieces[i] && !keepnull) continue;
        if (!first) total += separator.length;
        first = false;
        if (pieces[i]) total += pieces[i]->length;
    }
    if (total > 0xFFFFFFFEull) throw std::bad_alloc();
    kstring joined;
    char* out = NewBuffer(static_cast<uint32_t>(total));
    uint64_t at = 0;
    first = true;
    for (uint32_t i = 0; i < count; ++i) {
        if (!pieces[i] && !keepnull) continue;
        if (!first) {
            std::memcpy(out + at, separator.data, separator.length);
            at += separator.length;
        }
        first = false;
        if (pieces[i]) {
            std::memcpy(out + at, pieces[i]->data, pieces[i]->length);
            at += pieces[i]->length;
        }
    }
    // Swaps in the filled buffer in place of the empty one made when joined was constructed.
    delete[] joined.data;
    joined.data = out;
    joined.length = static_cast<uint32_t>(total);
    return joined;
}

// ---- tokenizer -------------------------------------------------------------------

std::vector<kstring> kstring::Tokenize(const kstring& line, std::vector<uint8_t>* quoted) {
    // Word starts, then each word runs to the next word start or the next blank.
    std::vector<uint32_t> starts;
    // starts and ends are paired by index, and begin closes any open word at the new start. A
    // quote opens a new word even straight after another word, and a character straight after a
    // closing quote starts another one. Example: ab"c d"e gives "ab", "c d" and "e", with quoted
    // flags 0, 1 and 0.
    std::vector<uint32_t> ends;
    bool inword = false;        // a word is open
    bool inquote = false;       // inside a quoted word
    bool escape = false;
    bool afterclose = false;    // the previous character closed a quoted word
    char quotechar = 0;

    auto begin = [&](uint32_t i) {
        if (inword) ends.push_back(i);
        starts.push_back(i);
        inword = true;
    };
    for (uint32_t i = 0; i < line.length; ++i) {
        const char c = line.data[i];
        if (inquote) {
            // Backslashes stay in the word; they only decide whether the next quote character
            // closes the word.
            if (c == '\\') {
                escape = !escape;
            } else if (c == quotechar && !escape) {
                inquote = false;
                afterclose = true;
                continue;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            begin(i);
            inquote = true;
            quotechar = c;
            escape = false;
            afterclose = false;
        } else if (IsBlank(c)) {
            if (inword) ends.push_back(i);
            inword = false;
            afterclose = false;
        } else {
            if (!inword || afterclose) begin(i);
            afterclose = false;
        }
    }
    if (inword) ends.push_back(line.length);

    std::vector<kstring> words;
    words.reserve(starts.size());
    // Every word gets a flag, and the flag is set to 1 only for words that opened with a quote.
    if (quoted) quoted->assign(starts.size(), 0);
    for (size_t w = 0; w < starts.size(); ++w) {
        const uint32_t s = starts[w];
        const uint32_t n = ends[w] - s;
        const char first = line.data[s];
        if (first == '\'' || first == '"') {
            // A quoted word loses its first and last character.
            words.push_back(n >= 2 ? Substring(line, s + 1, n - 2) : kstring());
            if (quoted) (*quoted)[w] = 1;
        } else {
            words.push_back(Substring(line, s, n));
        }
    }
    return words;
}

// ---- reading lines ---------------------------------------------------------------

namespace {

// Collects bytes from next() until the stopping rules say stop. next returns
// false at the end of the data.
template <typename NextByte>
kstring CollectLine(uint32_t max, NextByte next) {
    // The stopping byte is read from the source but not kept. Because count includes it, at most
    // max-1 bytes are kept: max 3 over "abcd" reads a, b and c and keeps "ab". max 0 reads
    // nothing.
    std::vector<char> bytes;
    if (max == 0) return kstring();
    uint32_t count = 0;
    char c = 0;
    while (next(c)) {
        ++count;
        if (c == '\0' || c == '\n' || count >= max) break;
        bytes.push_back(c);
    }
    kstring line;
    if (!bytes.empty()) {
        char* buffer = new char[bytes.size() + 1];
        std::memcpy(buffer, bytes.data(), bytes.size());
        buffer[bytes.size()] = '\0';
        delete[] line.data;
        line.data = buffer;
        line.length = static_cast<uint32_t>(bytes.size());
    }
    return line;
}

}  // namespace

// A null stream empties the string. Otherwise the line is read one byte at a time through the
// stream, so the stream's position ends just past the stopping byte.
kstring& kstring::ReadLine(kstream* stream, uint32_t max) {
    if (!stream) return AssignChars(nullptr);
    kstring line = CollectLine(max, [stream](char& c) { return stream->Read(&c, 1, 1) == 1; });
    return Take(line);
}

void kstring::ReadFileLine(FILE* file, uint32_t max) {
    if (!file) {
        AssignChars(nullptr);
        return;
    }
    kstring line = CollectLine(max, [file](char& c) {
        const int got = std::fgetc(file);
        if (got == EOF) return false;
        c = static_cast<char>(got);
        return true;
    });
    Take(line);
}

// ---- kioobject -------------------------------------------------------------------

kstring& kstring::ToText(kstring& out, uint32_t) const { return out.Assign(*this); }

bool kstring::FromText(const kstring& text) {
    Assign(text);
    return true;
}

// Binary form is a 4-byte little-endian length followed by the bytes, and returns length+4. Text
// form writes the bytes and a newline but returns 0, as it does when neither flag is set and
// nothing is written.
int32_t kstring::Store(kstream& stream, uint8_t flags) const {
    if (flags & kstoreflags::Binary) {
        stream.WriteLE<uint32_t>(length);
        if (length) stream.Write(data, 1, length);
        return static_cast<int32_t>(length) + 4;
    }
    if (flags & kstoreflags::Text) {
        if (length) stream.Write(data, 1, length);
        const char newline = '\n';
        stream.Write(&newline, 1, 1);
    }
    return 0;
}

int32_t kstring::Read(kstream& stream, int32_t available, uint8_t flags) {
    if (flags & kstoreflags::Binary) {
        // available -1 means the enclosing record has no bound.
        const bool bounded = available != -1;
        // The string is emptied first, so any failure leaves it empty.
        AssignChars(nullptr);
        if (bounded && available < 4) return -1;
        uint32_t n = 0;
        if (!stream.ReadLE(n)) return -1;
        // The length word must fit in the bytes left after itself: with available 10, a length of
        // 7 is refused because only 6 bytes remain.
        if (bounded && n > static_cast<uint32_t>(available) - 4) return -1;
        // 0x7FFFFFFB plus the 4-byte header is the largest count an int32 can return.
        if (n > 0x7FFFFFFBu) return -1;  // the result must fit the signed count
        // Read in pieces, so a corrupt length cannot ask for a huge buffer
        // before the data shows it is not there.
        std::vector<char> bytes;
        constexpr uint32_t piece = 1u << 16;
        while (bytes.size() < n) {
            const uint32_t want = static_cast<uint32_t>(
                n - bytes.size() < piece ? n - bytes.size() : piece);
            const size_t at = bytes.size();
            bytes.resize(at + want);
            if (stream.Read(bytes.data() + at, 1, want) != want) return -1;
        }
        SetBytes(bytes.data(), n);
        return static_cast<int32_t>(n) + 4;
    }
    if (flags & kstoreflags::Text) {
        // -1 is unbounded; any other negative count leaves nothing to read.
        const uint32_t max = available == -1 ? 0xFFFFFFFFu
                             : available < 0 ? 0u
                                             : static_cast<uint32_t>(available);
        ReadLine(&stream, max);
        return static_cast<int32_t>(length);
    }
    AssignChars(nullptr);
    return 0;
}

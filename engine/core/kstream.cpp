#include "kstream.h"

#include <cerrno>

#include "kstring.h"

kstream::~kstream() { Close(); }

bool kstream::Open(uint8_t openflags, const kstring& path, uint32_t size) {
    if (flags != 0 || backend != Closed) Close();
    if (openflags & kopenflags::Refused) return false;

    flags = static_cast<uint8_t>((openflags & ~kopenflags::Memory) | kopenflags::File);
    const bool text = openflags & kopenflags::TextMode;
    const bool writable = openflags & kopenflags::Writable;
    const char* mode;
    readahead = 1;
    if (writable && (openflags & kopenflags::ReadOnly)) {
        mode = text ? "r+" : "rb+";
    } else if (writable) {
        mode = text ? "w" : "wb";
        readahead = 0;
    } else {
        mode = text ? "r" : "rb";
        flags |= kopenflags::ReadOnly;
    }

    if (path.length) {
        file = std::fopen(path.data, mode);
        // A stream opened for writing may create its file when it does not
        // exist yet. "x" makes the retry fail on an existing file, so a file
        // that exists but could not be opened is never truncated. A stream
        // opened for reading never creates anything: a missing file is missing.
        if (!file && writable && errno == ENOENT) file = std::fopen(path.data, "w+x");
    }
    if (!file) {
        flags = 0;
        readahead = 1;
        return false;
    }

    if (size == 0) {
        backend = PlainFile;
        buffersize = 0;
    } else {
        buffer = new uint8_t[size];
        buffersize = size;
        backend = BufferedFile;
    }
    std::rewind(file);
    startpos = std::ftell(file);
    if (startpos < 0) startpos = 0;
    position = startpos;
    bufferpos = -1;
    bufferfill = 0;
    return true;
}

void kstream::Close() {
    if (backend == MemoryBlocks || !blocks.empty()) {
        for (uint8_t* block : blocks) delete[] block;
        blocks.clear();
        blockindex = 0;
        blockoffset = 0;
        endoffset = 0;
    }
    if (file) {
        if (!readahead) Flush();
        std::fclose(file);
        file = nullptr;
    }
    delete[] buffer;
    buffer = nullptr;
    buffersize = 0;
    bufferpos = -1;
    bufferfill = 0;
    readahead = 1;
    flags = 0;
    backend = Closed;
}

void kstream::WriteAt(int64_t filepos, const uint8_t* source, uint32_t bytes) {
    if (!bytes) return;
    std::fseek(file, static_cast<long>(filepos), SEEK_SET);
    std::fwrite(source, 1, bytes, file);
}

void kstream::WriteRunOut() {
    if (bufferfill && bufferpos >= 0) WriteAt(bufferpos, buffer, bufferfill);
    bufferfill = 0;
    bufferpos = -1;
}

void kstream::Flush() {
    if (!file || readahead) return;
    if (backend == BufferedFile) {
        WriteRunOut();
        std::fseek(file, static_cast<long>(position), SEEK_SET);
    }
    std::fflush(file);
}

void kstream::Seek(uint32_t offset) {
    if (!file) return;
    position = startpos + offset;
    // A plain file stream reads and writes at the file's own position. A
    // buffered one keeps its collected run: the next write decides whether it
    // continues the run or starts a new one at the new position.
    if (backend == PlainFile || readahead) std::fseek(file, static_cast<long>(position), SEEK_SET);
}

void kstream::ToReadDirection() {
    if (readahead) return;
    if (backend == BufferedFile) WriteRunOut();
    std::fflush(file);
    std::fseek(file, static_cast<long>(position), SEEK_SET);
    readahead = 1;
    bufferpos = -1;
    bufferfill = 0;
}

void kstream::ToWriteDirection() {
    if (!readahead) return;
    // A switch between reading and writing on one standard file needs a seek.
    std::fseek(file, static_cast<long>(position), SEEK_SET);
    readahead = 0;
    bufferpos = -1;
    bufferfill = 0;
}

uint32_t kstream::Read(void* destination, uint32_t size, uint32_t count) {
    if (!file || (backend != PlainFile && backend != BufferedFile)) return 0;
    const uint64_t total = static_cast<uint64_t>(size) * count;
    if (size == 0 || total == 0) return 0;
    if (total > 0xFFFFFFFFull) return 0;
    ToReadDirection();
    uint32_t got;
    if (backend == PlainFile) {
        got = static_cast<uint32_t>(std::fread(destination, 1, static_cast<size_t>(total), file));
        position += got;
    } else {
        got = ReadBuffered(static_cast<uint8_t*>(destination), static_cast<uint32_t>(total));
    }
    return got / size;
}

uint32_t kstream::ReadBuffered(uint8_t* destination, uint32_t bytes) {
    uint32_t done = 0;
    while (done < bytes) {
        const bool inside = bufferpos >= 0 && position >= bufferpos &&
                            position < bufferpos + static_cast<int64_t>(bufferfill);
        if (inside) {
            const uint32_t at = static_cast<uint32_t>(position - bufferpos);
            uint32_t take = bufferfill - at;
            if (take > bytes - done) take = bytes - done;
            std::memcpy(destination + done, buffer + at, take);
            done += take;
            position += take;
            continue;
        }
        std::fseek(file, static_cast<long>(position), SEEK_SET);
        const uint32_t rest = bytes - done;
        if (rest >= buffersize) {
            // Large reads go straight into the destination.
            const uint32_t got = static_cast<uint32_t>(std::fread(destination + done, 1, rest, file));
            done += got;
            position += got;
            break;
        }
        bufferpos = position;
        bufferfill = static_cast<uint32_t>(std::fread(buffer, 1, buffersize, file));
        if (bufferfill == 0) {
            bufferpos = -1;
            break;
        }
    }
    return done;
}

void kstream::Write(const void* source, uint32_t size, uint32_t count) {
    if (!file || (backend != PlainFile && backend != BufferedFile)) return;
    const uint64_t total = static_cast<uint64_t>(size) * count;
    if (total == 0 || total > 0xFFFFFFFFull) return;
    ToWriteDirection();
    if (backend == PlainFile) {
        const size_t put = std::fwrite(source, 1, static_cast<size_t>(total), file);
        // Write errors are not reported; the position still moves past the field.
        if (put != total) std::fseek(file, static_cast<long>(position + static_cast<int64_t>(total)), SEEK_SET);
        position += static_cast<int64_t>(total);
        return;
    }
    WriteBuffered(static_cast<const uint8_t*>(source), static_cast<uint32_t>(total));
}

void kstream::WriteBuffered(const uint8_t* source, uint32_t bytes) {
    if (bufferfill && position != bufferpos + static_cast<int64_t>(bufferfill)) WriteRunOut();
    if (bufferfill == 0) bufferpos = position;
    position += bytes;

    const uint32_t room = buffersize - bufferfill;
    if (bytes <= room) {
        std::memcpy(buffer + bufferfill, source, bytes);
        bufferfill += bytes;
        return;
    }
    // Fill the buffer up and write it out; then collect the rest, or write it
    // straight to the file when it is larger than the buffer.
    std::memcpy(buffer + bufferfill, source, room);
    bufferfill = buffersize;
    const int64_t restpos = bufferpos + buffersize;
    WriteRunOut();
    source += room;
    bytes -= room;
    if (bytes > buffersize) {
        WriteAt(restpos, source, bytes);
        return;
    }
    bufferpos = restpos;
    std::memcpy(buffer, source, bytes);
    bufferfill = bytes;
}

kstring& kstream::ReadLine(kstring& line) {
    line.AssignChars(nullptr);
    if (!file) return line;
    constexpr uint32_t maxline = 1000;
    const int64_t offset = position - startpos;
    char bytes[maxline];
    const uint32_t got = Read(bytes, 1, maxline);
    uint32_t n = 0;
    while (n < got && bytes[n] != '\0' && bytes[n] != '\n') ++n;
    char* copy = new char[n + 1];
    std::memcpy(copy, bytes, n);
    copy[n] = '\0';
    kstring piece = kstring::FromBuffer(n, copy);
    line.Take(piece);
    // Stand just after the terminating byte (a longer line loses its 1001st
    // character). A last line without one leaves the stream at the end of
    // the data, not one byte past it, so that a later write does not leave a
    // gap; a full-length line may end the data too.
    bool atend = n == got && got < maxline;
    if (n == got && got == maxline) {
        char next = 0;
        atend = Read(&next, 1, 1) == 0;
    }
    const uint32_t consumed = atend ? n : n + 1;
    Seek(static_cast<uint32_t>(offset + consumed));
    return line;
}

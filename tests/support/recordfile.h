#pragma once
// Files for tests of stored records: a private temp folder per test, writing
// through a kstream and reading the raw bytes back, or opening a kstream on
// given bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kstream.h"
#include "kstring.h"

class recordfile {
public:
    recordfile() {
        char pattern[] = "/tmp/orvane_record_XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        folder = made != nullptr ? made : "/tmp";
        path = folder + "/record.bin";
    }
    ~recordfile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A stream that creates (truncates) the file for writing.
    bool OpenForWriting(kstream& stream) const {
        return stream.Open(kopenflags::Writable, kstring(path.c_str()));
    }
    // Writes one record into the file (created anew); Store's answer.
    template <class record>
    int32_t Store(const record& r, uint8_t flags) const {
        kstream stream;
        EXPECT_TRUE(OpenForWriting(stream));
        return r.Store(stream, flags);
    }
    // A read-only stream over a file holding exactly these bytes.
    bool OpenWith(kstream& stream, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        return stream.Open(kopenflags::ReadOnly, kstring(path.c_str()));
    }
    bool OpenWith(kstream& stream, const std::string& text) const {
        return OpenWith(stream, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::vector<uint8_t> Bytes() const {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    std::string Text() const {
        const std::vector<uint8_t> bytes = Bytes();
        return std::string(bytes.begin(), bytes.end());
    }

    std::string folder;
    std::string path;
};

// Little-endian bytes of a float, for golden records.
inline std::vector<uint8_t> FloatBytes(float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    return {b[0], b[1], b[2], b[3]};
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

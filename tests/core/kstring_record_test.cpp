/*
 * Tests kstring's record form through files in a tempdir. Store writes either a four-byte
 * little-endian length followed by the bytes (flag 0x80, which wins when 0x40 is also set) or the
 * bytes followed by a newline (flag 0x40). Read parses either form back within a byte budget. The
 * checks cover the returned counts, the value left behind and the stream offset, including after
 * failed reads.
 */
#include <gtest/gtest.h>

#include <string>

#include "kstream.h"
#include "kstring.h"
#include "tempdir.h"

namespace {

std::string S(const kstring& s) { return std::string(s.data, s.length); }

// Stores one string with the given flags and returns the file's bytes.
std::string Stored(const tempdir& dir, const kstring& value, uint8_t flags, int32_t& result) {
    const std::string path = dir.File("stored.bin");
    kstream s;
    EXPECT_TRUE(s.Open(0x92, kstring(path.c_str()), 32));
    // Store's return is what the cases check as result: the byte count for the binary form, and 0
    // for text or when no form is chosen.
    result = value.Store(s, flags);
    s.Close();
    return tempdir::ReadAll(path);
}

}  // namespace

TEST(KstringRecord, StoreGoldenBytes) {
    tempdir dir;
    struct Case {
        std::string value;
        uint8_t flags;
        std::string bytes;
        int32_t result;
    } cases[] = {
        {"abc", 0x80, std::string("\x03\x00\x00\x00" "abc", 7), 7},
        {"", 0x80, std::string("\x00\x00\x00\x00", 4), 4},
        {"abc", 0xC0, std::string("\x03\x00\x00\x00" "abc", 7), 7},  // binary wins
        {"abc", 0x40, "abc\n", 0},
        {"", 0x40, "\n", 0},
        {"abc", 0x03, "", 0},  // neither form: nothing
        {"abc", 0x00, "", 0},
    };
    // Every case writes the same stored.bin path and compares the whole file, so each Open must
    // start it empty for later cases to pass.
    for (const Case& c : cases) {
        int32_t result = -99;
        EXPECT_EQ(Stored(dir, kstring(c.value.c_str()), c.flags, result), c.bytes)
            << c.value << " flags " << int(c.flags);
        EXPECT_EQ(result, c.result) << c.value << " flags " << int(c.flags);
    }
    // 300 is 0x12C, so the length prefix reads 2C 01 00 00 and Store returns 4 + 300 = 304.
    std::string longer(300, 'q');
    int32_t result = 0;
    EXPECT_EQ(Stored(dir, kstring(longer.c_str()), 0x80, result),
              std::string("\x2C\x01\x00\x00", 4) + longer);
    EXPECT_EQ(result, 304);
}

TEST(KstringRecord, ReadBinaryAndText) {
    tempdir dir;
    const std::string path = dir.File("record.bin");
    struct Case {
        const char* name;
        std::string bytes;
        int32_t available;
        uint8_t flags;
        int32_t result;
        std::string value;
        int64_t offsetafter;
    } cases[] = {
        {"binary", std::string("\x03\x00\x00\x00" "abcdef", 10), 10, 0x80, 7, "abc", 7},
        {"binary exact", std::string("\x03\x00\x00\x00" "abc", 7), 7, 0x80, 7, "abc", 7},
        {"binary unbounded", std::string("\x03\x00\x00\x00" "abc", 7), -1, 0x80, 7, "abc", 7},
        {"binary empty", std::string("\x00\x00\x00\x00", 4), 4, 0x80, 4, "", 4},
        {"binary wins", std::string("\x01\x00\x00\x00" "z\n", 6), 6, 0xC0, 5, "z", 5},
        {"too few for the length", std::string("\x03\x00\x00", 3), 3, 0x80, -1, "", 0},
        {"length beyond available", std::string("\x05\x00\x00\x00" "abcde", 9), 8, 0x80, -1, "", 4},
        {"negative available", std::string("\x00\x00\x00\x00", 4), -2, 0x80, -1, "", 0},
        {"short data unbounded", std::string("\x05\x00\x00\x00" "ab", 6), -1, 0x80, -1, "", 6},
        {"short data, lying available", std::string("\x05\x00\x00\x00" "ab", 6), 100, 0x80, -1, "", 6},
        {"huge length unbounded", std::string("\xFF\xFF\xFF\xFF" "ab", 6), -1, 0x80, -1, "", 4},
        {"huge length just fitting the count", std::string("\xFB\xFF\xFF\x7F" "ab", 6), -1, 0x80, -1, "", 6},
        {"missing length unbounded", std::string("\x01\x00", 2), -1, 0x80, -1, "", 2},
        {"text", "line one\nline two\n", 100, 0x40, 8, "line one", 9},
        {"text bounded", "line one\n", 5, 0x40, 4, "line", 5},
        {"text unbounded", "line one", -1, 0x40, 8, "line one", 8},
        {"text, negative available", "line one\n", -3, 0x40, 0, "", 0},
        {"neither form", "abc\n", 100, 0x01, 0, "", 0},
    };
    for (const Case& c : cases) {
        tempdir::WriteAll(path, c.bytes);
        kstream s;
        ASSERT_TRUE(s.Open(0x8A, kstring(path.c_str()), 0));
        // Starts non-empty so each case shows that Read replaces the old value, leaving it empty
        // on failure or when no form is chosen.
        kstring value("previous");
        // Binary reads return 4 plus the length, or -1 when the header or the data does not fit;
        // text reads return the line's length. Of the huge lengths, 0xFFFFFFFF fails right after
        // its header, while 0x7FFFFFFB, whose count with the header just fits an int32, reads on
        // and consumes the two bytes there.
        EXPECT_EQ(value.Read(s, c.available, c.flags), c.result) << c.name;
        EXPECT_EQ(S(value), c.value) << c.name;
        EXPECT_EQ(value.data[value.length], '\0') << c.name;
        // The offset shows what a read consumed. The text case returns 8 for "line one" but uses 9
        // bytes with its newline, and "length beyond available" stops at 4 since 4 + 5 exceeds the
        // 8 allowed.
        EXPECT_EQ(s.Offset(), c.offsetafter) << c.name;
    }
}

TEST(KstringRecord, BinaryRoundTripThroughNestedRecords) {
    tempdir dir;
    const std::string path = dir.File("roundtrip.bin");
    const std::string values[] = {"", "a", "with\nnewline", std::string("\xE9\xA0\x01", 3),
                                  std::string(5000, 'w')};
    {
        kstream s;
        ASSERT_TRUE(s.Open(0x92, kstring(path.c_str()), 64));
        for (const std::string& v : values) {
            const kstring k(v.c_str());
            EXPECT_EQ(k.Store(s, 0x80), static_cast<int32_t>(v.size()) + 4);
        }
    }
    kstream s;
    ASSERT_TRUE(s.Open(0x8A, kstring(path.c_str()), 64));
    int32_t available = static_cast<int32_t>(std::filesystem::file_size(path));
    for (const std::string& v : values) {
        kstring k;
        const int32_t used = k.Read(s, available, 0x80);
        ASSERT_EQ(used, static_cast<int32_t>(v.size()) + 4);
        EXPECT_EQ(S(k), v);
        // Each Read's count comes off the budget, so after the five values it is exactly 0 and a
        // further Read returns -1.
        available -= used;
    }
    EXPECT_EQ(available, 0);
    kstring after("x");
    EXPECT_EQ(after.Read(s, available, 0x80), -1);
}

TEST(KstringRecord, ReadLineFromStream) {
    tempdir dir;
    const std::string path = dir.File("line.txt");
    tempdir::WriteAll(path, "abcdefg\nxy");
    kstream s;
    ASSERT_TRUE(s.Open(0x08, kstring(path.c_str()), 0));
    kstring line;
    // A limit of 5 reads five bytes without meeting a newline and keeps the first four; the fifth,
    // e, is used up.
    EXPECT_EQ(S(line.ReadLine(&s, 5)), "abcd");
    EXPECT_EQ(s.Offset(), 5);  // just after e
    EXPECT_EQ(S(line.ReadLine(&s, 100)), "fg");
    EXPECT_EQ(S(line.ReadLine(&s, 100)), "xy");
    EXPECT_EQ(S(line.ReadLine(&s, 100)), "");  // at the end
    line = "x";
    EXPECT_EQ(S(line.ReadLine(nullptr, 100)), "");
    s.Seek(0);
    EXPECT_EQ(S(line.ReadLine(&s, 0)), "");  // nothing available: nothing read
    EXPECT_EQ(s.Offset(), 0);
    EXPECT_EQ(S(line.ReadLine(&s, 1)), "");  // the first byte is consumed and lost
    EXPECT_EQ(s.Offset(), 1);
}

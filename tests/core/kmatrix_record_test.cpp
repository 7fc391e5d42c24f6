// kmatrix stored records: binary (u16 rows, u16 cols, floats column by
// column) and text (one line), and reads that must not trust the data.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kioobject.h"
#include "kmatrix.h"
#include "kstream.h"
#include "kstring.h"
#include "recordfile.h"

namespace {

// The header is little-endian, followed by four 4-byte floats: 20 bytes in all. It serves both as
// the expected Store output and as read input.
const std::vector<uint8_t> kIdentity2Record = {
    0x02, 0x00, 0x02, 0x00,  // rows, cols
    0x00, 0x00, 0x80, 0x3F,  // (0,0) = 1
    0x00, 0x00, 0x00, 0x00,  // (1,0) = 0
    0x00, 0x00, 0x00, 0x00,  // (0,1) = 0
    0x00, 0x00, 0x80, 0x3F,  // (1,1) = 1
};

// Stores through a fresh recordfile, passes Store's return value out through result, and returns
// exactly the bytes written.
std::vector<uint8_t> StoredBytes(const kmatrix& m, uint8_t flags, int32_t* result) {
    recordfile file;
    *result = file.Store(m, flags);
    return file.Bytes();
}

}  // namespace

// A binary record is 4 + 4 * rows * cols bytes, and Store returns that count. An empty matrix
// writes only its zero header, and m23's elements, set by storage index, come out in storage
// order.
TEST(KmatrixRecord, BinaryGoldenBytes) {
    kmatrix m23(2, 3);
    for (uint32_t k = 0; k < 6; ++k) m23.Element(k) = static_cast<float>(k + 1);
    struct Case {
        kmatrix m;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {kmatrix(2, 2, 1), kIdentity2Record},
        {kmatrix(), {0x00, 0x00, 0x00, 0x00}},
        {m23, Concat({{0x02, 0x00, 0x03, 0x00}, FloatBytes(1), FloatBytes(2), FloatBytes(3),
                      FloatBytes(4), FloatBytes(5), FloatBytes(6)})},
        {kmatrix(1, 1, 1), {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x3F}},
    };
    for (const Case& c : cases) {
        int32_t result = 0;
        EXPECT_EQ(StoredBytes(c.m, kstoreflags::Binary, &result), c.bytes);
        EXPECT_EQ(result, static_cast<int32_t>(c.bytes.size()));
    }
    // Binary wins when both form bits are set.
    int32_t result = 0;
    EXPECT_EQ(StoredBytes(kmatrix(2, 2, 1), kstoreflags::Binary | kstoreflags::Text, &result),
              kIdentity2Record);
}

// A text store writes one line ending in a newline and returns 0, not the byte count. Flags with
// neither form bit write nothing and return -1.
TEST(KmatrixRecord, TextAndNeitherStore) {
    int32_t result = 7;
    const std::vector<uint8_t> text = StoredBytes(kmatrix(2, 2, 1), kstoreflags::Text, &result);
    EXPECT_EQ(std::string(text.begin(), text.end()), "2;2;1;0;0;1\n");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(StoredBytes(kmatrix(2, 2, 1), 0x01, &result).empty());
    EXPECT_EQ(result, -1);
}

// Each read starts on a 3 x 3 identity, so a failure shows as "0;0". offset_after shows how far
// the read got before stopping.
TEST(KmatrixRecord, BinaryReads) {
    const std::vector<uint8_t> two_by_three =
        Concat({{0x02, 0x00, 0x03, 0x00}, FloatBytes(1), FloatBytes(2), FloatBytes(3),
                FloatBytes(4), FloatBytes(5), FloatBytes(6)});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Byte budget for the read. -1 means unbounded, and any other negative value fails before
        // reading.
        int32_t available;
        int32_t result;
        const char* text;       // matrix afterwards
        int64_t offset_after;   // stream position afterwards
    };
    // With 19 available the header fits but 16 element bytes do not, so the read stops after 4
    // bytes. For the bounded huge header, 4 * 65535 * 65535 element bytes exceed 0x7FFFFFFF, so it
    // also fails at offset 4 without reading elements. Unbounded short data instead fails after
    // consuming what exists.
    const Case cases[] = {
        {"identity", kIdentity2Record, 20, 20, "2;2;1;0;0;1", 20},
        {"more available than needed", kIdentity2Record, 1000, 20, "2;2;1;0;0;1", 20},
        {"unbounded", kIdentity2Record, -1, 20, "2;2;1;0;0;1", 20},
        {"column storage", two_by_three, 28, 28, "2;3;1;3;5;2;4;6", 28},
        {"one byte short of available", kIdentity2Record, 19, -1, "0;0", 4},
        {"no header available", kIdentity2Record, 3, -1, "0;0", 0},
        {"negative available", kIdentity2Record, -2, -1, "0;0", 0},
        {"zero dimension", {0x00, 0x00, 0x05, 0x00}, 4, 4, "0;0", 4},
        {"short header data, unbounded", {0x02, 0x00}, -1, -1, "0;0", 2},
        {"short element data, unbounded",
         {0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x80, 0x3F}, -1, -1, "0;0", 8},
        {"short element data, available claims enough",
         {0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x80, 0x3F}, 20, -1, "0;0", 8},
        // A header announcing 65535 x 65535 elements on a few bytes of data
        // must fail on the data, not try to hold 16 GiB.
        {"huge header, unbounded", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, -1, -1, "0;0", 8},
        {"huge header, bounded", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, 0x7FFFFFFF, -1, "0;0", 4},
    };
    // Every case reads from its own file and stream.
    for (const Case& c : cases) {
        recordfile file;
        kstream stream;
        ASSERT_TRUE(file.OpenWith(stream, c.bytes));
        kmatrix m(3, 3, 1);
        EXPECT_EQ(m.Read(stream, c.available, kstoreflags::Binary), c.result) << c.name;
        kstring text;
        EXPECT_STREQ(m.ToText(text, 0).c_str(), c.text) << c.name;
        EXPECT_EQ(stream.Offset(), c.offset_after) << c.name;
    }
}

// Sizes are 20 for the 2 x 2 and 4 + 3 * 4 = 16 for the 3 x 1. The second read succeeding with a
// budget of exactly 16 shows the first read consumed exactly its own record.
TEST(KmatrixRecord, NestedRecordsReadBackToBack) {
    recordfile file;
    kmatrix a(2, 2, 1), b(3, 1);
    b.Element(0) = 4;
    b.Element(1) = -5;
    b.Element(2) = 0.5f;
    {
        kstream stream;
        ASSERT_TRUE(file.OpenForWriting(stream));
        EXPECT_EQ(a.Store(stream, kstoreflags::Binary), 20);
        EXPECT_EQ(b.Store(stream, kstoreflags::Binary), 16);
    }
    kstream stream;
    ASSERT_TRUE(file.OpenWith(stream, file.Bytes()));
    kmatrix ra, rb;
    EXPECT_EQ(ra.Read(stream, -1, kstoreflags::Binary), 20);
    EXPECT_EQ(rb.Read(stream, 16, kstoreflags::Binary), 16);
    kstring ta, tb;
    EXPECT_STREQ(ra.ToText(ta, 0).c_str(), "2;2;1;0;0;1");
    EXPECT_STREQ(rb.ToText(tb, 0).c_str(), "3;1;4;-5;0.5");
}

// A text read takes one line. An empty line or no data returns 0 and keeps the prior matrix, while
// a malformed line returns -1 and empties it.
TEST(KmatrixRecord, TextReads) {
    struct Case {
        const char* name;
        std::string data;
        int32_t result;
        const char* text;  // matrix afterwards (it starts as the 1 x 1 matrix 9)
    };
    const Case cases[] = {
        {"good line", "2;2;1;0;0;1\nnext", 0, "2;2;1;0;0;1"},
        {"empty line leaves it", "\n2;2;1;0;0;1\n", 0, "1;1;9"},
        {"end of data leaves it", "", 0, "1;1;9"},
        {"empty matrix", "0;0\n", 0, "0;0"},
        {"too few pieces", "7\n", -1, "0;0"},
        {"announces more than it holds", "3;3;1;2\n", -1, "0;0"},
    };
    for (const Case& c : cases) {
        recordfile file;
        kstream stream;
        ASSERT_TRUE(file.OpenWith(stream, c.data));
        kmatrix m(1, 1);
        m.Element(0) = 9;
        EXPECT_EQ(m.Read(stream, -1, kstoreflags::Text), c.result) << c.name;
        kstring text;
        EXPECT_STREQ(m.ToText(text, 0).c_str(), c.text) << c.name;
    }
}

// With flags lacking both form bits, the read returns -1 without advancing the stream or touching
// the matrix.
TEST(KmatrixRecord, NeitherFormReadsNothing) {
    recordfile file;
    kstream stream;
    ASSERT_TRUE(file.OpenWith(stream, kIdentity2Record));
    kmatrix m(1, 1, 1);
    EXPECT_EQ(m.Read(stream, 20, 0x02), -1);
    EXPECT_EQ(stream.Offset(), 0);
    EXPECT_EQ(m.rows, 1);
}

// The values -1, -0.5, 0, 0.5, 1 and 1.5 survive "%g" exactly, so they are compared with plain
// equality.
TEST(KmatrixRecord, TextStoreReadRoundTrip) {
    recordfile file;
    kmatrix m(2, 3);
    for (uint32_t k = 0; k < 6; ++k) m.Element(k) = 0.5f * static_cast<float>(k) - 1.0f;
    EXPECT_EQ(file.Store(m, kstoreflags::Text), 0);
    kstream stream;
    ASSERT_TRUE(file.OpenWith(stream, file.Bytes()));
    kmatrix back;
    EXPECT_EQ(back.Read(stream, -1, kstoreflags::Text), 0);
    ASSERT_EQ(back.ElementCount(), 6u);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(back.data[k], m.data[k]);
}

// vect2r, rect2r and vect3r: text forms, reads of text, binary records and
// reads that get short data.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kioobject.h"
#include "kstream.h"
#include "kstring.h"
#include "recordfile.h"
#include "rect2r.h"
#include "vect2r.h"
#include "vect3r.h"

namespace {

template <typename T>
std::string TextOf(const T& v) {
    kstring out;
    v.ToText(out, 2);
    return out.c_str();
}
// vect3r gets a plain overload because its text comes from the free Vect3rToText rather than a
// member ToText; for a vect3r argument, overload resolution picks this over the template.
std::string TextOf(const vect3r& v) { return Vect3rToText(v).c_str(); }

// Stores with the flags; returns the bytes written and the result.
template <typename StoreFn>
std::vector<uint8_t> Stored(StoreFn store, int32_t* result) {
    // The stream lives in its own block, so it has ended before file.Bytes() is taken; the bytes
    // compared are what the file holds after the stream is gone. The store's return value is
    // passed out through result so callers can check it beside the bytes.
    recordfile file;
    {
        kstream stream;
        EXPECT_TRUE(file.OpenForWriting(stream));
        *result = store(stream);
    }
    return file.Bytes();
}

}  // namespace

// Components are joined by semicolons in shortest float form: whole numbers drop the point ("-2"),
// and very large or small values go to exponent form, so 1000000 gives "1e+06" and -1e-7 gives
// "-1e-07". The rect2r sizes print as plain integers up to 65535.
TEST(ValueText, TextForms) {
    EXPECT_EQ(TextOf(vect2r(0.5f, -2.0f)), "0.5;-2");
    EXPECT_EQ(TextOf(vect2r()), "0;0");
    EXPECT_EQ(TextOf(rect2r(10.0f, 20.5f, 64, 32)), "10;20.5;64;32");
    EXPECT_EQ(TextOf(rect2r(-1e-7f, 0.0f, 65535, 0)), "-1e-07;0;65535;0");
    EXPECT_EQ(TextOf(vect3r{1.0f, 2.5f, 1000000.0f}), "1;2.5;1e+06");
}

TEST(ValueText, Vect2rFromText) {
    struct Case {
        const char* text;
        bool accepted;
        const char* result;
    };
    // Each case starts from (7, 8). Empty pieces are skipped ("3;;4" reads 3 and 4), and pieces
    // past the second are ignored. A piece that is no number leaves that component as it was
    // ("x;2" keeps x at 7). Fewer than two pieces is refused and zeroes both components. A sign
    // and a leading point are read ("+.5" is 0.5).
    const Case cases[] = {
        {"3;;4", true, "3;4"},     {"1;2;3", true, "1;2"}, {"x;2", true, "7;2"},
        {"1", false, "0;0"},       {"", false, "0;0"},     {";", false, "0;0"},
        {"-1e3;+.5", true, "-1000;0.5"},
    };
    for (const Case& c : cases) {
        vect2r v(7, 8);
        EXPECT_EQ(v.FromText(kstring(c.text)), c.accepted) << c.text;
        EXPECT_EQ(TextOf(v), c.result) << c.text;
    }
}

TEST(ValueText, Rect2rFromText) {
    struct Case {
        const char* text;
        bool accepted;
        const char* result;
    };
    // The rules match vect2r over four pieces, starting from (5, 6, 9, 9): "1;2;3" has too few
    // pieces, so it is refused and all four become 0.
    const Case cases[] = {
        {"10;20.5;64;32", true, "10;20.5;64;32"},
        {"1;;2;3;4;5", true, "1;2;3;4"},
        {"1;2;w;4", true, "1;2;9;4"},  // no number: width stays
        {"1;2;3", false, "0;0;0;0"},
        {"", false, "0;0;0;0"},
    };
    for (const Case& c : cases) {
        rect2r r(5, 6, 9, 9);
        EXPECT_EQ(r.FromText(kstring(c.text)), c.accepted) << c.text;
        EXPECT_EQ(TextOf(r), c.result) << c.text;
    }
}

TEST(ValueText, Vect3rFromText) {
    struct Case {
        const char* text;
        bool accepted;
        const char* result;
    };
    // vect3r follows the same rules over three pieces through the free functions: a fourth piece
    // is dropped, and two pieces are refused with a zeroed result.
    const Case cases[] = {
        {"1;2;3", true, "1;2;3"},
        {"1;2;3;4", true, "1;2;3"},
        {"1;;2;;3", true, "1;2;3"},
        {"1;2", false, "0;0;0"},
        {"", false, "0;0;0"},
    };
    for (const Case& c : cases) {
        vect3r v{7, 8, 9};
        EXPECT_EQ(Vect3rFromText(v, kstring(c.text)), c.accepted) << c.text;
        EXPECT_EQ(TextOf(v), c.result) << c.text;
    }
}

// In binary form the result is the count of bytes written: 8 for vect2r and 12 for rect2r and
// vect3r. The vect3r case sets both the Binary and Text bits and still gets only the binary
// record, so Binary wins when both are set.
TEST(ValueRecord, BinaryGoldenBytes) {
    int32_t result = 0;
    EXPECT_EQ(Stored([](kstream& s) { return vect2r(1, -1).Store(s, kstoreflags::Binary); },
                     &result),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0xBF}));
    EXPECT_EQ(result, 8);
    EXPECT_EQ(Stored([](kstream& s) {
                  return rect2r(2, -0.5f, 0x0102, 0xFFFE).Store(s, kstoreflags::Binary);
              },
                     &result),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xBF, 0x02, 0x01,
                                    0xFE, 0xFF}));
    EXPECT_EQ(result, 12);
    EXPECT_EQ(Stored([](kstream& s) {
                  return Vect3rStore(kstoreflags::Binary | kstoreflags::Text, s,
                                     vect3r{1, 2, -4});
              },
                     &result),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00,
                                    0x80, 0xC0}));
    EXPECT_EQ(result, 12);
}

TEST(ValueRecord, TextAndNeitherStore) {
    struct Case {
        const char* name;
        int32_t (*store)(kstream&, uint8_t);
        const char* text;
    };
    // A text store writes the text form and a newline, then returns 0 rather than a byte count.
    // Storing with the flag value 0x03 writes nothing and returns -1. result starts at 9, so a 0
    // can only come from the store.
    const Case cases[] = {
        {"vect2r", [](kstream& s, uint8_t f) { return vect2r(0.5f, -2).Store(s, f); }, "0.5;-2\n"},
        {"rect2r", [](kstream& s, uint8_t f) { return rect2r(10, 20.5f, 64, 32).Store(s, f); },
         "10;20.5;64;32\n"},
        {"vect3r", [](kstream& s, uint8_t f) { return Vect3rStore(f, s, vect3r{1, 2.5f, 1e6f}); },
         "1;2.5;1e+06\n"},
    };
    for (const Case& c : cases) {
        int32_t result = 9;
        const auto text =
            Stored([&](kstream& s) { return c.store(s, kstoreflags::Text); }, &result);
        EXPECT_EQ(std::string(text.begin(), text.end()), c.text) << c.name;
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_TRUE(Stored([&](kstream& s) { return c.store(s, 0x03); }, &result).empty());
        EXPECT_EQ(result, -1) << c.name;
    }
}

TEST(ValueRecord, BinaryReadsNeedTheWholeRecord) {
    // Read as a rect2r, these twelve bytes give "1;2;3;4"; eleven is the same record one byte
    // short.
    const std::vector<uint8_t> twelve = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,
                                         0x03, 0x00, 0x04, 0x00};
    const std::vector<uint8_t> eleven(twelve.begin(), twelve.end() - 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t available;
        int32_t result;
        int64_t offset_after;  // -1: not checked
    };
    // available is the byte count the caller allows, and -1 means no bound. Success returns 12. An
    // available below 12, or a negative one other than -1, fails with -1 before anything moves, so
    // the offset stays 0. Short data fails even when available claims enough. Its offset is not
    // checked. Every failure leaves the value at its 7s.
    const Case cases[] = {
        {"exact", twelve, 12, 12, 12},
        {"more available", twelve, 500, 12, 12},
        {"unbounded", twelve, -1, 12, 12},
        {"one byte short of available", twelve, 11, -1, 0},
        {"negative available", twelve, -5, -1, 0},
        {"short data, unbounded", eleven, -1, -1, -1},
        {"short data, available claims enough", eleven, 12, -1, -1},
    };
    for (const Case& c : cases) {
        // rect2r: 12 bytes.
        {
            recordfile file;
            kstream stream;
            ASSERT_TRUE(file.OpenWith(stream, c.bytes));
            rect2r r(7, 7, 7, 7);
            EXPECT_EQ(r.Read(stream, c.available, kstoreflags::Binary), c.result) << c.name;
            EXPECT_EQ(TextOf(r), c.result == 12 ? "1;2;3;4" : "7;7;7;7") << c.name;
            if (c.offset_after >= 0) {
                EXPECT_EQ(stream.Offset(), c.offset_after) << c.name;
            }
        }
        // vect3r: 12 bytes (the sizes read as a float).
        {
            recordfile file;
            kstream stream;
            ASSERT_TRUE(file.OpenWith(stream, c.bytes));
            vect3r v{7, 7, 7};
            EXPECT_EQ(Vect3rRead(c.available, stream, kstoreflags::Binary, v), c.result) << c.name;
            EXPECT_EQ(v.x, c.result == 12 ? 1.0f : 7.0f) << c.name;
            EXPECT_EQ(v.y, c.result == 12 ? 2.0f : 7.0f) << c.name;
        }
    }
    // vect2r: 8 bytes.
    struct VCase {
        int32_t available;
        size_t bytes;
        int32_t result;
    };
    // The same rules hold for the 8-byte vect2r record: available 7 fails, eight bytes read with
    // no bound succeed, and seven bytes fail even with available 8.
    for (const VCase& c : {VCase{8, 12, 8}, VCase{7, 12, -1}, VCase{-1, 8, 8}, VCase{-1, 7, -1},
                           VCase{8, 7, -1}}) {
        recordfile file;
        kstream stream;
        ASSERT_TRUE(file.OpenWith(stream, std::vector<uint8_t>(twelve.begin(),
                                                               twelve.begin() + c.bytes)));
        vect2r v(7, 7);
        EXPECT_EQ(v.Read(stream, c.available, kstoreflags::Binary), c.result);
        EXPECT_EQ(TextOf(v), c.result == 8 ? "1;2" : "7;7");
    }
}

TEST(ValueRecord, TextReads) {
    struct Case {
        const char* line;
        int32_t vect2r_result, rect2r_result, vect3r_result;
        const char* vect2r_text;
        const char* rect2r_text;
        const char* vect3r_text;
    };
    // Text reads return 0, even for "5\n": there too few pieces zero every component. An empty
    // line, or the end of data, leaves each value untouched. vect2r and vect3r still return 0
    // there, but rect2r returns -1.
    const Case cases[] = {
        {"1;2;3;4\n", 0, 0, 0, "1;2", "1;2;3;4", "1;2;3"},
        {"\n", 0, -1, 0, "7;7", "7;7;7;7", "7;7;7"},          // empty line: untouched
        {"", 0, -1, 0, "7;7", "7;7;7;7", "7;7;7"},            // end of data
        {"5\n", 0, 0, 0, "0;0", "0;0;0;0", "0;0;0"},          // too few pieces: zeroed
    };
    for (const Case& c : cases) {
        {
            recordfile file;
            kstream stream;
            ASSERT_TRUE(file.OpenWith(stream, std::string(c.line)));
            vect2r v(7, 7);
            EXPECT_EQ(v.Read(stream, -1, kstoreflags::Text), c.vect2r_result) << c.line;
            EXPECT_EQ(TextOf(v), c.vect2r_text) << c.line;
        }
        {
            recordfile file;
            kstream stream;
            ASSERT_TRUE(file.OpenWith(stream, std::string(c.line)));
            rect2r r(7, 7, 7, 7);
            EXPECT_EQ(r.Read(stream, -1, kstoreflags::Text), c.rect2r_result) << c.line;
            EXPECT_EQ(TextOf(r), c.rect2r_text) << c.line;
        }
        {
            recordfile file;
            kstream stream;
            ASSERT_TRUE(file.OpenWith(stream, std::string(c.line)));
            vect3r v{7, 7, 7};
            EXPECT_EQ(Vect3rRead(-1, stream, kstoreflags::Text, v), c.vect3r_result) << c.line;
            EXPECT_EQ(TextOf(v), c.vect3r_text) << c.line;
        }
    }
    // Neither form bit reads nothing.
    recordfile file;
    kstream stream;
    ASSERT_TRUE(file.OpenWith(stream, std::string("1;2\n")));
    vect2r v(7, 7);
    rect2r r;
    vect3r w{};
    EXPECT_EQ(v.Read(stream, -1, 0), -1);
    EXPECT_EQ(r.Read(stream, -1, 0), -1);
    EXPECT_EQ(Vect3rRead(-1, stream, 0, w), -1);
    EXPECT_EQ(stream.Offset(), 0);
}

// Scaled takes the factor on either side. Divided by 0 gives 0;0, not infinities. Offset moves
// only the position, so (1, 2) plus (-1, 0.5) is (0, 2.5) and the size 30, 40 stays.
TEST(ValueOps, Vect2rArithmetic) {
    EXPECT_EQ(TextOf(vect2r::Sum(vect2r(1, 2), vect2r(3, -5))), "4;-3");
    EXPECT_EQ(TextOf(vect2r::Difference(vect2r(1, 2), vect2r(3, -5))), "-2;7");
    EXPECT_EQ(TextOf(vect2r::Scaled(vect2r(1, -2), 3)), "3;-6");
    EXPECT_EQ(TextOf(vect2r::Scaled(3, vect2r(1, -2))), "3;-6");
    EXPECT_EQ(TextOf(vect2r::Divided(vect2r(1, -2), 4)), "0.25;-0.5");
    EXPECT_EQ(TextOf(vect2r::Divided(vect2r(1, 1), 0)), "0;0");
    EXPECT_EQ(vect2r::Length(vect2r(3, 4)), 5.0f);
    EXPECT_EQ(TextOf(rect2r::Offset(rect2r(1, 2, 30, 40), vect2r(-1, 0.5f))), "0;2.5;30;40");
}

TEST(ValueOps, TypeIdsAndNames) {
    kstring name;
    // The type ids are compared as exact fixed values, and TypeName writes the type's own name
    // into the kstring it is given and returns it.
    EXPECT_EQ(vect2r().TypeId(), 0x10D11u);
    EXPECT_STREQ(vect2r().TypeName(name).c_str(), "vect2r");
    EXPECT_EQ(rect2r().TypeId(), 0x10E11u);
    EXPECT_STREQ(rect2r().TypeName(name).c_str(), "rect2r");
}

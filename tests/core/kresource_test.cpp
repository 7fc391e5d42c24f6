/*
 * Exercises kresource, which holds a value whose kind comes from a type word built by TypeWord
 * from a value code, or from a raw word such as 0x311 that refers to a kitem. The tests print each
 * kind with ToText and name it with TypeName, parse text back with FromText, write and reread it
 * through a recordfile stream, drive console verbs through Command, and check CopyValue and the
 * reference a referring resource holds. A resource made without a source prints empty, stores
 * nothing and refuses CopyValue, and it needs MakeValue before FromText has anything to fill.
 */
#include "kresource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmatrix.h"
#include "kposition2.h"
#include "kstream.h"
#include "kstring.h"
#include "printcapture.h"
#include "recordfile.h"
#include "rect2r.h"
#include "vect2r.h"
#include "vect3r.h"

namespace {

// Starts from "stale", so the expected empty strings show that ToText replaces the buffer instead
// of appending to it; the result is built from data and length, not from a terminator.
std::string Text(const kresource& r) {
    kstring out("stale");
    r.ToText(out, 0);
    return std::string(out.data, out.length);
}

std::string Name(const kresource& r) {
    kstring out;
    r.TypeName(out);
    return out.c_str();
}

TEST(KResource, EachValueCodePrintsItsSourceAndNamesItsType) {
    const int32_t s32 = -5;
    const uint32_t u32 = 4000000000u;
    const int16_t s16 = -300;
    const uint16_t u16 = 65535;
    const int8_t s8 = -3;
    const uint8_t u8 = 200;
    const char letter = 'x', nul = '\0';
    const float real = 0.5f;
    const vect3r raw{1.0f, 2.5f, -3.0f};
    const vect2r v2(1.5f, -2.0f);
    const rect2r rect(1.0f, 2.0f, 30, 40);
    const kstring str("hello");
    kmatrix m(2, 1);
    m.At(0, 0) = 1;
    m.At(1, 0) = 2;
    struct row {
        uint8_t code;
        const void* source;
        const char* text;
        const char* name;
    };
    // The type name follows the code, not the C type: both char rows name "undefined", the string
    // row names "kioobject", and the raw 12-byte code prints three reals and names "vect3r"; a NUL
    // char prints as an empty string.
    const row rows[] = {
        {kresource::CodeSint32, &s32, "-5", "Sint32"},
        {kresource::CodeUint32, &u32, "4000000000", "Uint32"},
        {kresource::CodeSint16, &s16, "-300", "Sint16"},
        {kresource::CodeUint16, &u16, "65535", "Uint16"},
        {kresource::CodeSint8, &s8, "-3", "Sint8"},
        {kresource::CodeUint8, &u8, "200", "Uint8"},
        {kresource::CodeChar, &letter, "x", "undefined"},
        {kresource::CodeChar, &nul, "", "undefined"},
        {kresource::CodeReal, &real, "0.5", "real"},
        {kresource::CodeRaw12, &raw, "1;2.5;-3", "vect3r"},
        {kresource::CodeVect2r, &v2, "1.5;-2", "vect2r"},
        {kresource::CodeRect2r, &rect, "1;2;30;40", "rect2r"},
        {kresource::CodeString, &str, "hello", "kioobject"},
        {kresource::CodeMatrix, &m, "2;1;1;2", "kmatrix"},
    };
    for (const row& r : rows) {
        kresource res(kresource::TypeWord(r.code), r.source);
        EXPECT_EQ(Text(res), r.text) << int(r.code);
        EXPECT_EQ(Name(res), r.name) << int(r.code);
        EXPECT_EQ(res.TypeId(), kresource::TypeWord(r.code));
    }
    // Codes without a value kind, and a resource made without a source.
    EXPECT_EQ(Text(kresource(kresource::kByValue | 0x0f11, &s32)), "");
    EXPECT_EQ(Name(kresource(kresource::kByValue | 0x0f11)), "undefined");
    EXPECT_EQ(Text(kresource(kresource::TypeWord(kresource::CodeSint32))), "");
}

TEST(KResource, ScanningReplacesTheValueOnlyWhenTheTextHoldsOne) {
    const uint8_t u8 = 200;
    const float real = 0.5f;
    const vect3r raw{1, 2, 3};
    const int32_t s32 = 7;
    const char letter = 'q';
    struct row {
        uint8_t code;
        const void* source;
        const char* text;
        bool accepted;
        const char* after;
    };
    // Each row gives whether FromText takes the text and what prints after it. Out-of-range
    // numbers wrap: 70000 as Uint16 is 70000 - 65536 = 4464, and 300 as Uint8 is 300 - 256 = 44. A
    // leading number is enough ("12abc" gives 12); empty or non-numeric text is refused and keeps
    // the old value; a char takes the first letter or becomes empty; the raw vector needs all
    // three fields.
    const row rows[] = {
        {kresource::CodeUint16, nullptr, "70000", true, "4464"},  // the C library's wrap
        {kresource::CodeUint8, &u8, "abc", false, "200"},
        {kresource::CodeUint8, &u8, "300", true, "44"},
        {kresource::CodeSint8, &u8, "-1", true, "-1"},
        {kresource::CodeSint32, &s32, "12abc", true, "12"},
        {kresource::CodeSint32, &s32, "", false, "7"},
        {kresource::CodeReal, &real, "x1", false, "0.5"},
        {kresource::CodeReal, &real, "2.25e1", true, "22.5"},
        {kresource::CodeChar, &letter, "", true, ""},
        {kresource::CodeChar, &letter, "zap", true, "z"},
        {kresource::CodeRaw12, &raw, "4;5", false, "1;2;3"},
        {kresource::CodeRaw12, &raw, "4;5;6", true, "4;5;6"},
    };
    for (const row& r : rows) {
        kresource res(kresource::TypeWord(r.code), r.source);
        // FromText needs storage to write into, so a row without a source gets a fresh value
        // first.
        if (!r.source) res.MakeValue(nullptr);
        EXPECT_EQ(res.FromText(kstring(r.text)), r.accepted) << int(r.code) << " " << r.text;
        EXPECT_EQ(Text(res), r.after) << int(r.code) << " " << r.text;
    }
    kitem target;
    target.AddRef();  // the test's own: the resource's release must not delete it
    kresource reference(0x311, &target);
    // A referring resource refuses text and keeps pointing at the same item.
    EXPECT_FALSE(reference.FromText(kstring("1")));
    EXPECT_EQ(reference.value, &target);
}

TEST(KResource, StoreWritesTypeWordAndTextAndReadReturnsTheBytesConsumed) {
    recordfile file;
    const int32_t minus5 = -5;
    kresource stored(kresource::TypeWord(kresource::CodeSint32), &minus5);
    kresource empty(kresource::TypeWord(kresource::CodeSint32));
    {
        kstream out;
        ASSERT_TRUE(file.OpenForWriting(out));
        EXPECT_EQ(stored.Store(out, 0), 10);
        EXPECT_EQ(empty.Store(out, kstoreflags::Binary), 0);  // no value: nothing written
    }
    // Ten bytes: the four-byte little-endian type word, then a four-byte length of 2 and the text
    // "-5". Store with flags 0 wrote the text, and the empty resource added nothing.
    const std::vector<uint8_t> golden{0x11, 0x03, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, '-', '5'};
    EXPECT_EQ(file.Bytes(), golden);

    // The caller reads the type word itself, so Read consumes the remaining 6 bytes: -1 means no
    // limit, 6 fits exactly, and 5 is one short, which fails with -1.
    for (int32_t available : {-1, 6, 5}) {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, golden));
        uint32_t typeword = 0;
        ASSERT_TRUE(in.ReadLE(typeword));  // the container's part
        kresource read(typeword);
        const int32_t consumed = read.Read(in, available, kstoreflags::Binary);
        if (available == 5) {
            EXPECT_EQ(consumed, -1) << "the text does not fit the record";
            continue;
        }
        EXPECT_EQ(consumed, 6);
        EXPECT_EQ(Text(read), "-5");
    }
    kstream in;
    ASSERT_TRUE(file.OpenWith(in, golden));
    // Type word 0 reads nothing: it returns 0 and leaves the offset at the start.
    kresource none(0);
    EXPECT_EQ(none.Read(in, -1, 0), 0);
    EXPECT_EQ(in.Offset(), 0);
}

TEST(KResource, ConsoleVerbs) {
    const vect2r v(1, 2);
    kresource res(0x10D11, &v);
    printcapture console;
    const kstring words[] = {"type", "info", "help", "print", "x"};
    // Command returns the index of the next unread word, so each one-word verb moves the index up
    // by one; a start at kEndOfLine returns kEndOfLine.
    EXPECT_EQ(res.Command(&console, words, 0, 5), 1);
    EXPECT_EQ(res.Command(&console, words, 1, 5), 2);
    EXPECT_EQ(res.Command(&console, words, 2, 5), 3);
    res.Command(&console, words, 3, 5);
    ASSERT_EQ(console.replies.size(), 4u);
    // The type verb writes the type id as eight uppercase hex digits and names the held kind.
    EXPECT_EQ(console.replies[0].text,
              "This object is a resource (typeid 00010D11) containing a(n) vect2r.");
    EXPECT_EQ(console.replies[0].flags, 0x22);
    EXPECT_EQ(console.replies[1].text.rfind("This kresource is stored at address ", 0), 0u);
    EXPECT_EQ(console.replies[2].flags, 0x30);
    EXPECT_EQ(console.replies[3].text, "1;2");
    EXPECT_EQ(res.Command(&console, words, kEndOfLine, kEndOfLine), kEndOfLine);
}

// Wrapping an item adds the resource's single reference; deleting the resource releases it, and
// with no other holder the item is destroyed.
TEST(KResource, AReferringResourceHoldsOneReferenceUntilItDies) {
    bool destroyed = false;
    struct watched : kitem {
        bool* flag;
        explicit watched(bool* f) : flag(f) {}
        ~watched() override { *flag = true; }
    };
    auto* item = new watched(&destroyed);
    auto* res = new kresource(0x311, item);
    EXPECT_EQ(item->refcount, 1);
    EXPECT_EQ(res->value, item);
    delete res;
    EXPECT_TRUE(destroyed);
}

// CopyValue copies only when the asked type word matches its own; a refused copy leaves the
// destination bytes as they were.
TEST(KResource, CopyValueRefusesAnotherType) {
    const int32_t seven = 7;
    kresource number(kresource::TypeWord(kresource::CodeSint32), &seven);
    int32_t out = 0;
    EXPECT_TRUE(number.CopyValue(&out, kresource::TypeWord(kresource::CodeSint32)));
    EXPECT_EQ(out, 7);
    uint8_t small[4] = {9, 9, 9, 9};
    EXPECT_FALSE(number.CopyValue(small, kresource::TypeWord(kresource::CodeUint8)));
    EXPECT_EQ(small[1], 9);

    // A string resource gets its value from MakeValue and FromText and copies out into a kstring.
    kresource text(kresource::TypeWord(kresource::CodeString), nullptr);
    text.MakeValue(nullptr);
    ASSERT_TRUE(text.FromText(kstring("abc")));
    kstring copy;
    EXPECT_TRUE(text.CopyValue(&copy, kresource::TypeWord(kresource::CodeString)));
    EXPECT_EQ(std::string(copy.c_str()), "abc");

    kposition2 ray;
    kresource pos(kresource::TypeWord(kresource::CodePosition2), &ray);
    kposition2 into;
    EXPECT_TRUE(pos.CopyValue(&into, kresource::TypeWord(kresource::CodePosition2)));
    EXPECT_FALSE(kresource(kresource::TypeWord(kresource::CodeSint32)).CopyValue(
        &out, kresource::TypeWord(kresource::CodeSint32)));
}

}  // namespace

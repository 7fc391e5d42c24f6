// The slider's stored record: it reads back whole, alone and among the
// records of a container, and storing what was read gives the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kcursor.h"
#include "kfactories.h"
#include "krecitem.h"
#include "kstream.h"
#include "recordfile.h"

namespace {

// Type code 22 in the low bits: the factories make a slider from this id.
constexpr uint32_t kSliderId = 0x1000u | kcursor::kTypeCode;

// A horizontal slider moved away from every default.
void ConfigureUnusual(kcursor& s)
{
    s.Configure(150, 7, kcursor::kHorizontal, 5, 24, kcursor::kFromSkin, nullptr);
    s.SetToggle(1);
    s.SetAutoHide(0);
}

// Reads the record in `file` (id first) into `into`; Read's answer.
int32_t ReadRecord(const recordfile& file, kitem& into)
{
    kstream in;
    EXPECT_TRUE(in.Open(kopenflags::ReadOnly, kstring(file.path.c_str())));
    uint32_t storedid = 0;
    EXPECT_TRUE(in.ReadLE(storedid));
    EXPECT_EQ(storedid, into.id);
    return into.Read(in, static_cast<int32_t>(file.Bytes().size()) - 4, kstoreflags::Binary);
}

void ExpectSameSlider(const kcursor& read, const kcursor& stored)
{
    EXPECT_EQ(read.thumbshown, stored.thumbshown);
    EXPECT_EQ(read.orientation, stored.orientation);
    EXPECT_EQ(read.toggle, stored.toggle);
    EXPECT_EQ(read.autohide, stored.autohide);
    EXPECT_EQ(read.thumblength, stored.thumblength);
    EXPECT_EQ(read.minthumb, stored.minthumb);
    EXPECT_EQ(read.tracklength, stored.tracklength);
    EXPECT_EQ(read.steps, stored.steps);
    EXPECT_EQ(read.position, stored.position);
    EXPECT_FLOAT_EQ(read.thumboffset, stored.thumboffset);
}

}  // namespace

TEST(kcursorRecord, ReadsBackAloneWithTheBytesItStored)
{
    recordfile file;
    kcursor stored(kSliderId);
    ConfigureUnusual(stored);
    const int32_t written = file.Store(stored, kstoreflags::Binary);
    const std::vector<uint8_t> bytes = file.Bytes();
    ASSERT_EQ(written, static_cast<int32_t>(bytes.size()));

    kcursor read(kSliderId);
    EXPECT_EQ(ReadRecord(file, read), written - 4);  // all but the id
    ExpectSameSlider(read, stored);

    recordfile again;
    EXPECT_EQ(again.Store(read, kstoreflags::Binary), written);
    EXPECT_EQ(again.Bytes(), bytes);
}

// Inside a container a record that reads more or less than it stored reads
// into the next child's record.
TEST(kcursorRecord, ReadsBackInsideAContainerWithoutTouchingTheNextRecord)
{
    RegisterFactories();
    recordfile file;
    krecitem box(3);
    auto* slider = new kcursor(kSliderId);
    ConfigureUnusual(*slider);
    box.Adopt(slider);
    box.Adopt(new kitem(0x2000));
    const int32_t written = file.Store(box, kstoreflags::Binary);
    const std::vector<uint8_t> bytes = file.Bytes();

    krecitem read(3);
    EXPECT_EQ(ReadRecord(file, read), written - 4);
    ASSERT_EQ(read.children.size(), 2u);
    EXPECT_EQ(read.children[0]->id, kSliderId);
    EXPECT_EQ(read.children[1]->id, 0x2000u);
    auto* readslider = dynamic_cast<kcursor*>(read.children[0]);
    ASSERT_NE(readslider, nullptr);
    ExpectSameSlider(*readslider, *slider);

    recordfile again;
    EXPECT_EQ(again.Store(read, kstoreflags::Binary), written);
    EXPECT_EQ(again.Bytes(), bytes);
}

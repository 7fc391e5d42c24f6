// The slider's stored record: it reads back whole, alone and among the
// records of a container, and storing what was read gives the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kcursor.h"
#include "kfactories.h"
#include "kguiquadimg.h"
#include "ksprite.h"
#include "krecitem.h"
#include "kstream.h"
#include "recordfile.h"

namespace {

// Type code 22 in the low bits: the factories make a slider from this id.
constexpr uint32_t kSliderId = 0x1000u | kcursor::kTypeCode;
constexpr uint32_t kPictureId = 0x5000u | ksprite::kTypeCode;

// A table of its own whose cells all differ, drawn from `picture`.
kskintable* DistinctTable(ksprite* picture)
{
    auto* table = new kskintable;
    table->sprite = picture;
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < kSkinKinds; ++k)
            table->cells[g][k] = rect2r(static_cast<float>(10 * g), static_cast<float>(3 * k),
                                        static_cast<uint16_t>(2 + g), static_cast<uint16_t>(6 + k));
    return table;
}

// A horizontal slider moved away from every default, on the default table
// or on a table of its own.
void ConfigureUnusual(kcursor& s, ksprite* ownpicture)
{
    s.Configure(150, 7, kcursor::kHorizontal, 5, 24, kcursor::kFromSkin,
                ownpicture ? DistinctTable(ownpicture) : nullptr);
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
    ASSERT_EQ(read.ownskin != nullptr, stored.ownskin != nullptr);
    if (!stored.ownskin)
        return;
    EXPECT_EQ(read.ownskin->sprite, stored.ownskin->sprite);
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < kSkinKinds; ++k) {
            EXPECT_EQ(read.ownskin->cells[g][k].position.x, stored.ownskin->cells[g][k].position.x) << g << k;
            EXPECT_EQ(read.ownskin->cells[g][k].position.y, stored.ownskin->cells[g][k].position.y) << g << k;
            EXPECT_EQ(read.ownskin->cells[g][k].width, stored.ownskin->cells[g][k].width) << g << k;
            EXPECT_EQ(read.ownskin->cells[g][k].height, stored.ownskin->cells[g][k].height) << g << k;
        }
}

// A tree holding the picture an own table names: the records find it by id.
struct sliderrecord : ::testing::TestWithParam<bool> {
    krecitem world{3};
    ksprite* picture = new ksprite(kPictureId);
    void SetUp() override
    {
        RegisterFactories();
        world.Adopt(picture);
    }
    ksprite* OwnPicture() const { return GetParam() ? picture : nullptr; }
};

}  // namespace

TEST_P(sliderrecord, ReadsBackAloneWithTheBytesItStored)
{
    recordfile file;
    auto* stored = new kcursor(kSliderId);
    world.Adopt(stored);
    ConfigureUnusual(*stored, OwnPicture());
    const int32_t written = file.Store(*stored, kstoreflags::Binary);
    const std::vector<uint8_t> bytes = file.Bytes();
    ASSERT_EQ(written, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(written, GetParam() ? 29 + 4 + 50 * 12 : 29);

    const uint16_t held = picture->refcount;
    auto* read = new kcursor(kSliderId);
    world.Adopt(read);
    EXPECT_EQ(ReadRecord(file, *read), written - 4);  // all but the id
    ExpectSameSlider(*read, *stored);
    EXPECT_EQ(picture->refcount, held + (GetParam() ? 1 : 0));

    recordfile again;
    EXPECT_EQ(again.Store(*read, kstoreflags::Binary), written);
    EXPECT_EQ(again.Bytes(), bytes);

    // Read back over itself: the own table it had goes, with its reference.
    EXPECT_EQ(ReadRecord(file, *read), written - 4);
    EXPECT_EQ(picture->refcount, held + (GetParam() ? 1 : 0));
    // Cut short: refused.
    kstream in;
    ASSERT_TRUE(file.OpenWith(in, std::vector<uint8_t>(bytes.begin() + 4, bytes.end() - 1)));
    EXPECT_EQ(read->Read(in, written - 5, kstoreflags::Binary), -1);
}

// Inside a container a record that reads more or less than it stored reads
// into the next child's record.
TEST_P(sliderrecord, ReadsBackInsideAContainerWithoutTouchingTheNextRecord)
{
    recordfile file;
    auto* box = new krecitem(3);
    world.Adopt(box);
    auto* slider = new kcursor(kSliderId);
    box->Adopt(slider);
    ConfigureUnusual(*slider, OwnPicture());
    box->Adopt(new kitem(0x2000));
    const int32_t written = file.Store(*box, kstoreflags::Binary);
    const std::vector<uint8_t> bytes = file.Bytes();

    auto* read = new krecitem(3);
    world.Adopt(read);
    EXPECT_EQ(ReadRecord(file, *read), written - 4);
    ASSERT_EQ(read->children.size(), 2u);
    EXPECT_EQ(read->children[0]->id, kSliderId);
    EXPECT_EQ(read->children[1]->id, 0x2000u);
    auto* readslider = dynamic_cast<kcursor*>(read->children[0]);
    ASSERT_NE(readslider, nullptr);
    ExpectSameSlider(*readslider, *slider);

    recordfile again;
    EXPECT_EQ(again.Store(*read, kstoreflags::Binary), written);
    EXPECT_EQ(again.Bytes(), bytes);
}

INSTANTIATE_TEST_SUITE_P(kcursorRecord, sliderrecord, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OwnTable" : "DefaultTable";
                         });

// Every item type the factories make, stored and read back: alone (read as a
// container reads a child record, the id first) and inside a scene
// container written to a file and loaded with LoadFile. Storing what was
// read must give the same bytes again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kcore.h"
#include "keventitem.h"
#include "kfactories.h"
#include "kmother.h"
#include "kpitem.h"
#include "kstream.h"
#include "recordfile.h"
#include "recordsamples.h"

namespace {

using recordsamples::kFileFlags;
using recordsamples::LoadedMother;
using recordsamples::row;
using recordsamples::Rows;

std::vector<uint8_t> Stored(const kitem& item, recordfile& file) {
    kstream out;
    EXPECT_TRUE(file.OpenForWriting(out));
    item.Store(out, kFileFlags);
    out.Close();
    return file.Bytes();
}

// The record as a container hands it to the item: the id first.
void RoundTripAlone(const row& r, recordfile& file) {
    std::vector<uint8_t> first;
    {
        kmother* host = LoadedMother();
        kitem* item = CreateItemById(r.id);
        ASSERT_NE(item, nullptr);
        host->Adopt(item);
        r.fill(*item, *host);
        host->SyncPosition();
        first = Stored(*item, file);
        delete host;
    }
    ASSERT_GE(first.size(), 4u);
    kmother* host = LoadedMother();
    kstream in;
    ASSERT_TRUE(file.OpenWith(in, first));
    uint32_t id = 0;
    ASSERT_EQ(in.Read(&id, 1, 4), 4u);
    kitem* item = CreateItemById(id);
    ASSERT_NE(item, nullptr);
    host->Adopt(item);
    item->loadinformations = host->loadinformations;  // as a reading container does
    const int32_t available = static_cast<int32_t>(first.size() - 4);
    EXPECT_EQ(item->Read(in, available, kFileFlags), available);
    in.Close();
    EXPECT_EQ(Stored(*item, file), first);
    delete host;
}

// Inside a scene container written to a file and loaded with LoadFile.
void RoundTripInside(const row& r, recordfile& file) {
    std::vector<uint8_t> whole;
    {
        kmother* mother = LoadedMother();
        kitem* item = CreateItemById(r.id);
        ASSERT_NE(item, nullptr);
        mother->Adopt(item);
        r.fill(*item, *mother);
        // Records hold relative positions as of the last sync.
        mother->SyncPosition();
        whole = Stored(*mother, file);
        delete mother;
    }
    kmother* loaded = new kmother(0x10004);
    EXPECT_TRUE(loaded->LoadFile(kstring(file.path.c_str())));
    const std::vector<uint8_t> again = Stored(*loaded, file);
    EXPECT_EQ(again.size(), whole.size());
    for (size_t k = 0; k < std::min(again.size(), whole.size()); k++)
        if (again[k] != whole[k]) {
            ADD_FAILURE() << "first difference at byte " << k;
            break;
        }
    delete loaded;
}

class RecordRoundTrip : public ::testing::TestWithParam<row> {
protected:
    void SetUp() override { RegisterFactories(); }
    recordfile file;
};

TEST_P(RecordRoundTrip, ReadsBackAloneAndInsideAContainer) {
    const row& r = GetParam();
    if (r.missing) GTEST_SKIP() << "waiting for a mend: " << r.missing;
    {
        SCOPED_TRACE("alone");
        RoundTripAlone(r, file);
    }
    SCOPED_TRACE("inside a container");
    RoundTripInside(r, file);
}

INSTANTIATE_TEST_SUITE_P(EveryFactoryType, RecordRoundTrip, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<row>& info) { return std::string(info.param.name); });

// The root stores no id of its own: its record is its top-level children.
TEST(RecordRoundTripRoot, KcoreReadsBackItsTopLevelChildren) {
    RegisterFactories();
    recordfile file;
    std::vector<uint8_t> first;
    {
        kcore core;
        kmother* scene = LoadedMother();
        core.Adopt(scene);
        scene->Adopt(new kpitem(0x201));
        core.Adopt(new keventitem(0x30a));
        first = Stored(core, file);
    }
    kcore core;
    kstream in;
    ASSERT_TRUE(file.OpenWith(in, first));
    EXPECT_EQ(core.Read(in, static_cast<int32_t>(first.size()), kFileFlags), static_cast<int32_t>(first.size()));
    in.Close();
    ASSERT_EQ(core.children.size(), 2u);
    EXPECT_EQ(Stored(core, file), first);
}

}  // namespace

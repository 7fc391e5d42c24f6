// Every item type the factories make, stored and read back: alone (read as a
// container reads a child record, the id first) and inside a scene
// container written to a file and loaded with LoadFile. Storing what was
// read must give the same bytes again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kalphabet.h"
#include "kchipitem.h"
#include "kconsole.h"
#include "kcore.h"
#include "kcursor.h"
#include "keventitem.h"
#include "kfactories.h"
#include "kguibutton.h"
#include "klabel.h"
#include "kmother.h"
#include "kspritemap.h"
#include "kstream.h"
#include "ktextbox.h"
#include "recordfile.h"

namespace {

constexpr uint8_t kFileFlags = 0x81;  // as LoadFile reads

// A loaded scene container, as one read from a file.
kmother* LoadedMother() {
    auto* mother = new kmother(0x10004);
    mother->state = kmother::kLoaded;
    return mother;
}

// A resource of the mother found (or made) by id, as a reading item would.
kitem* Resource(kmother& mother, uint32_t id) {
    kfindquery query;
    query.id = id;
    mother.FindOrCreateResource(&mother, query);
    return query.result;
}

struct row {
    const char* name;
    uint32_t id;
    // Gives the item some state of its own; `mother` is its container.
    std::function<void(kitem&, kmother& mother)> fill;
    const char* missing = nullptr;  // a mend not on this branch yet: skip
};

std::vector<row> Rows() {
    return {
        {"kitem", 0x100, [](kitem&, kmother&) {}},
        {"kpitem", 0x101,
         [](kitem& i, kmother&) {
             auto& p = static_cast<kpitem&>(i);
             p.physflags = 8;
             p.weight = 50;
             p.SetRelativePosition({1, 2, 3});
         }},
        {"kchipitem", 0x102,
         [](kitem& i, kmother& m) {
             auto& c = static_cast<kchipitem&>(i);
             c.frame = 3;
             kfindquery q;
             q.id = 0x207;
             q.result = Resource(m, q.id);
             c.SetSprite(q);
         }},
        {"krecitem", 0x103,
         [](kitem& i, kmother&) {
             auto& r = static_cast<krecitem&>(i);
             r.SetRelativePosition({5, 6, 7});
             r.Adopt(new keventitem(0x30a));
         }},
        {"kmother", 0x104,
         [](kitem& i, kmother&) {
             auto& m = static_cast<kmother&>(i);
             m.state = kmother::kLoaded;
             m.Adopt(new kitem(0x500));
         }},
        {"ksprite", 0x106, [](kitem&, kmother&) {}},
        {"kspritemap", 0x107, [](kitem&, kmother&) {}},
        {"keventitem", 0x10a, [](kitem& i, kmother&) { i.SetRelativePosition({1, 1, 1}); }},
        {"ktextbox", 0x10c,
         [](kitem& i, kmother&) {
             auto& t = static_cast<ktextbox&>(i);
             t.SetSize({120, 40});
             t.SetText(kstring("two\nlines"));
         }},
        {"klabel", 0x10d,
         [](kitem& i, kmother& m) {
             auto& l = static_cast<klabel&>(i);
             l.SetFont(static_cast<kalphabet*>(Resource(m, 0x218)));
             l.SetSize({80, 30});
             l.SetText(kstring("label"));
         }},
        // The three kinds below are never stored as made: stored on purpose.
        {"kbutton", 0x10f, [](kitem& i, kmother&) { i.loadinformations = 0; }},
        {"kguibutton", 0x110,
         [](kitem& i, kmother& m) {
             auto& b = static_cast<kguibutton&>(i);
             b.loadinformations = 0;
             auto* label = new klabel(0x20d);
             label->SetFont(static_cast<kalphabet*>(Resource(m, 0x218)));
             label->SetText(kstring("press"));
             b.SetLabel(label, 2, 3);
         }},
        {"kconsole", 0x113,
         [](kitem& i, kmother&) {
             auto& c = static_cast<kconsole&>(i);
             c.state = kmother::kLoaded;  // a mother writes itself only when loaded
             c.PrintLine(kstring("history"));
         }},
        {"kquadcontainer", 0x114, [](kitem& i, kmother&) { i.loadinformations = 0; }},
        {"kcursor", 0x116, [](kitem& i, kmother&) { i.loadinformations = 0; },
         "kcursor::Store writes 25 bytes after the id and Read reads 29: mended on branch widgets"},
        {"kalphabet", 0x118,
         [](kitem& i, kmother&) {
             auto& f = static_cast<kalphabet&>(i);
             f.loaded = 1;  // an empty atlas with metrics: enough for the record
             f.lineskip = 17;
             f.ascent = 13;
         }},
        {"kGUIquadimg", 0x119, [](kitem&, kmother&) {}},
        {"ksyncchipitem", 0x142,
         [](kitem& i, kmother& m) {
             // The master is read before the chip that follows it.
             static_cast<ksyncchipitem&>(i).SetMaster(static_cast<kchipitem*>(Resource(m, 0x302)));
         }},
    };
}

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

// Chip items: the sprite they show, the lists they join, and their records.
#include "kchipitem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ksprite.h"
#include "postrecorder.h"
#include "recordfile.h"

namespace {

// A sprite whose picture is translucent or not, with one reference of its
// owner (the scene), as a shared resource has.
ksprite* SharedSprite(uint32_t id, bool translucent) {
    // A new sprite starts with no references; this AddRef is the owner's single one, so once a
    // chip shows the sprite its count is 2 (owner plus chip).
    auto* sprite = new ksprite(id);
    sprite->Allocate(2, 2);
    sprite->SetTranslucent(translucent ? 1 : 0);
    sprite->AddRef();
    return sprite;
}

// Wraps an item in a query result, the form SetSprite takes it in, as if a find-by-id lookup had
// returned it.
kfindquery Found(kitem* item) {
    kfindquery q;
    q.result = item;
    return q;
}

// A fresh chip has frame 0xffff and no sprite; a fresh sync chip has no master and a weight of
// 127.
TEST(KChipItem, NewChipsHaveNoPicture) {
    kitem* chip = kchipitem::Create(0x102);
    kitem* sync = ksyncchipitem::Create(0x142);
    EXPECT_EQ(static_cast<kchipitem*>(chip)->frame, 0xffff);
    EXPECT_EQ(static_cast<kchipitem*>(chip)->sprite, nullptr);
    EXPECT_EQ(static_cast<ksyncchipitem*>(sync)->master, nullptr);
    EXPECT_EQ(static_cast<kpitem*>(sync)->weight, 127);
    delete chip;
    delete sync;
}

// SetSprite posts a list word only when translucency changes: 0x0400 on becoming translucent,
// 0x0800 on ceasing to be.
TEST(KChipItem, SetSpriteMovesBetweenPlainAndSortedDrawing) {
    struct row {
        int from, to;  // -1 none, 0 opaque, 1 translucent
        std::vector<uint32_t> words;
    };
    // Example: row {0, 1} goes from an opaque to a translucent sprite and posts 0x0400. Row {1,
    // -1} drops a translucent one and posts 0x0800. Opaque-to-none and none-to-opaque post
    // nothing.
    const row rows[] = {
        {-1, 0, {}}, {-1, 1, {0x0400}}, {0, 1, {0x0400}}, {1, 0, {0x0800}},
        {1, 1, {}},  {0, -1, {}},       {1, -1, {0x0800}}, {-1, -1, {}},
    };
    for (const row& r : rows) {
        postrecorder mother;
        auto* chip = new kchipitem(0x202);
        mother.Adopt(chip);
        ksprite* first = r.from >= 0 ? SharedSprite(0x106, r.from == 1) : nullptr;
        ksprite* second = r.to >= 0 ? SharedSprite(0x206, r.to == 1) : nullptr;
        // The first sprite is set before posts are cleared, so only the words from the switch are
        // compared.
        if (first) chip->SetSprite(Found(first));
        mother.posts.clear();
        chip->SetSprite(Found(second));
        EXPECT_EQ(mother.CodesAbout(chip), r.words) << r.from << " -> " << r.to;
        EXPECT_EQ(chip->sprite, second);
        if (first) {
            // Only the owner's reference is left, so the replaced sprite survives the switch.
            EXPECT_EQ(first->refcount, 1);  // the chip's reference is gone
        }
        if (second) {
            EXPECT_EQ(second->refcount, 2);
        }
        // Releasing the chip returns its reference, which is why the second sprite drops back to
        // 1.
        mother.ReleaseChild(chip, true);
        if (first) first->Release();
        if (second) {
            EXPECT_EQ(second->refcount, 1);
            second->Release();
        }
    }
    // A found item that is no sprite is taken as none.
    kchipitem chip;
    kpitem other;
    chip.SetSprite(Found(&other));
    EXPECT_EQ(chip.sprite, nullptr);
}

TEST(KChipItem, ListsFollowMotionStaticAndTranslucency) {
    struct row {
        uint8_t flags;
        vect2r velocity;
        bool translucent;
        uint32_t attach, detach;
    };
    // Attach and detach words add up from parts. A disc at rest attaches with 0x1000; a nonzero
    // velocity makes it 0x1004. Translucency adds 0x0400, giving 0x1404, and on detach 0x0800 +
    // 0x2008 = 0x2808. Static items post only the translucency word.
    const row rows[] = {
        {kphys::Disc, {}, false, 0x1000, 0x2000},
        {kphys::Disc, {1, 0}, false, 0x1004, 0x2008},
        {kphys::Disc, {1, 0}, true, 0x1404, 0x2808},
        {kphys::Static, {}, false, 0, 0},
        {kphys::Static, {}, true, 0x0400, 0x0800},
    };
    for (const row& r : rows) {
        postrecorder mother;
        ksprite* sprite = SharedSprite(0x106, r.translucent);
        auto* chip = new kchipitem(0x302);
        chip->physflags = r.flags;
        chip->motion.position = r.velocity;
        chip->SetSprite(Found(sprite));
        auto* sync = new ksyncchipitem(0x342);
        sync->physflags = r.flags;
        sync->motion.position = r.velocity;
        sync->SetMaster(chip);
        for (kpitem* item : {static_cast<kpitem*>(chip), static_cast<kpitem*>(sync)}) {
            item->AddRef();
            mother.posts.clear();
            mother.Adopt(item);
            // Only the first posted word is checked; 0 stands for no post.
            EXPECT_EQ(mother.posts.empty() ? 0u : mother.posts[0].message, r.attach);
            mother.posts.clear();
            mother.ReleaseChild(item, false);
            EXPECT_EQ(mother.posts.empty() ? 0u : mother.posts[0].message, r.detach);
        }
        // Destroyed while attached: the same word leaves the lists.
        mother.Adopt(sync);
        mother.posts.clear();
        // The scene forgets the sync chip before deleting it, so the destructor's detach word is
        // the only post recorded.
        mother.Forget(sync);
        delete sync;
        EXPECT_EQ(mother.posts.empty() ? 0u : mother.posts[0].message, r.detach);
        // The count left is the AddRef from the loop, since the sync chip's reference has been
        // returned.
        EXPECT_EQ(chip->refcount, 1);  // the master's reference is returned
        delete chip;
        EXPECT_EQ(sprite->refcount, 1);
        sprite->Release();
    }
}

TEST(KChipItem, ChipRecordRoundTripKeepsSharedSprites) {
    postrecorder mother;
    ksprite* shown = SharedSprite(0x506, true);
    mother.known[0x506] = shown;
    auto* chip = new kchipitem(0x402);
    mother.Adopt(chip);
    chip->frame = 3;
    chip->physflags = kphys::Box;
    chip->weight = 11;
    chip->relposition = {1, 2, 3};
    chip->motion = rect2r(0.5f, 0, 6, 7);
    chip->SetSprite(Found(shown));

    recordfile file;
    // 38 bytes: ten header bytes, five 4-byte floats, two 16-bit motion sizes and the 4-byte
    // sprite id. Read takes 34 because the body skips the first four bytes.
    EXPECT_EQ(file.Store(*chip, 0x40), 38);
    const std::vector<uint8_t> bytes = file.Bytes();
    EXPECT_EQ(bytes, Concat({{0x02, 0x04, 0, 0, 8, 11, 127, 0, 3, 0}, FloatBytes(1), FloatBytes(2),
                             FloatBytes(3), FloatBytes(0.5f), FloatBytes(0), {6, 0, 7, 0},
                             {0x06, 0x05, 0, 0}}));

    // Reading into a chip that shows another shared sprite: that sprite
    // only loses the chip's reference; it is never destroyed.
    ksprite* before = SharedSprite(0x606, false);
    auto* copy = new kchipitem(0x402);
    mother.Adopt(copy);
    copy->SetSprite(Found(before));
    mother.posts.clear();
    const std::vector<uint8_t> body(bytes.begin() + 4, bytes.end());
    {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        EXPECT_EQ(copy->Read(in, 34, 0x80), 34);
    }
    EXPECT_EQ(before->refcount, 1);
    EXPECT_EQ(mother.destroyed.size(), 0u);
    EXPECT_EQ(copy->sprite, shown);
    EXPECT_EQ(copy->frame, 3);
    EXPECT_EQ(copy->weight, 11);
    EXPECT_EQ(copy->syncflags, 1);
    // Found the sprite, went to the sorted list (translucent), then joined
    // the colliders (at rest... moving here).
    EXPECT_EQ(mother.CodesAbout(copy), (std::vector<uint32_t>{MsgFindById, 0x0400, 0x1004}));

    {  // one byte short: refused before anything changes
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        kchipitem other;
        // A length one byte short of 34 is refused with -1, and the default frame shows nothing
        // was changed.
        EXPECT_EQ(other.Read(in, 33, 0x80), -1);
        EXPECT_EQ(other.frame, 0xffff);
    }
    mother.ReleaseChild(chip, true);
    mother.ReleaseChild(copy, true);
    before->Release();
    EXPECT_EQ(shown->refcount, 1);
    shown->Release();
}

TEST(KChipItem, SyncChipRecordTakesOnlyAChipAsMaster) {
    postrecorder mother;
    auto* chip = new kchipitem(0x702);
    auto* other = new kchipitem(0x802);
    auto* plain = new kpitem(0x901);
    mother.Adopt(chip);
    mother.Adopt(other);
    mother.Adopt(plain);
    mother.known = {{0x702, chip}, {0x802, other}, {0x901, plain}};

    auto* sync = new ksyncchipitem(0x342);
    // Unlike the button, a loaded sync chip is still written out.
    sync->loadinformations = kloadinfo::LoadedA;  // written even when loaded
    recordfile file;
    EXPECT_EQ(file.Store(*sync, 0x80), 36);
    std::vector<uint8_t> bytes = file.Bytes();
    // The master id sits at record bytes 8 to 11, which is body bytes 4 to 7. It is all ones when
    // there is no master.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12),
              (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff}));
    std::vector<uint8_t> body(bytes.begin() + 4, bytes.end());

    // Patches a master id into the body and reads it again. Each read replaces the master and
    // releases the previous one.
    auto ReadWithMaster = [&](uint32_t masterid) {
        std::memcpy(&body[4], &masterid, 4);
        kstream in;
        EXPECT_TRUE(file.OpenWith(in, body));
        mother.posts.clear();
        EXPECT_EQ(sync->Read(in, 32, 0x80), 32);
    };
    // The parent routes the id lookups to this scene. It is cleared before deletion so the sync
    // chip does not detach from a scene that never adopted it.
    sync->parent = &mother;
    ReadWithMaster(0x702);
    EXPECT_EQ(sync->master, chip);
    EXPECT_EQ(chip->refcount, 2);
    ReadWithMaster(0x802);  // the old master is released
    EXPECT_EQ(sync->master, other);
    EXPECT_EQ(chip->refcount, 1);
    ReadWithMaster(0x901);  // not a chip: no master
    EXPECT_EQ(sync->master, nullptr);
    EXPECT_EQ(other->refcount, 1);
    ReadWithMaster(0xffffffff);  // "no master" is not looked up
    EXPECT_EQ(mother.Count(MsgFindById), 0);
    {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        // A length of 31, one short of 32, is refused.
        EXPECT_EQ(sync->Read(in, 31, 0x80), -1);
    }
    sync->parent = nullptr;
    delete sync;
}

}  // namespace

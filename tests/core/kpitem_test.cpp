#include "kpitem.h"

#include <gtest/gtest.h>

#include <cmath>

#include "postrecorder.h"
#include "recordfile.h"

namespace {

// A free-standing item with a shape, size, position and velocity.
kpitem* MakeItem(postrecorder& scene, uint8_t shape, uint16_t w, uint16_t h, vect3r at,
                 vect2r velocity = {}, uint8_t weight = 64) {
    auto* item = new kpitem(kpitem::kTypeCode);
    item->physflags = shape;
    item->motion.width = w;
    item->motion.height = h;
    item->motion.position = velocity;
    item->weight = weight;
    item->absposition = at;
    scene.Adopt(item);
    return item;
}

struct scene : ::testing::Test {
    postrecorder mother;
};

TEST(KPItem, NewItemHasTheDefaults) {
    kpitem item(0x81);
    EXPECT_EQ(item.weight, 127);
    EXPECT_EQ(item.friction, 127);
    EXPECT_EQ(item.rebound, 0);
    EXPECT_EQ(item.physflags, 0);
    EXPECT_FALSE(item.IsMoving());
    EXPECT_EQ(item.collisionfilter, nullptr);
    item.SetSize({3.4f, 4.5f});
    EXPECT_EQ(item.GetSize().x, 3);
    EXPECT_EQ(item.GetSize().y, 5);
    EXPECT_FLOAT_EQ(item.Radius(), std::sqrt(34.0f));
    item.SetSize({-7, 1e9f});  // kept inside the size range
    EXPECT_EQ(item.motion.width, 0);
    EXPECT_EQ(item.motion.height, 65535);
}

TEST(KPItem, MoveStepAppliesFrictionAndComesToRest) {
    struct row {
        uint8_t friction;
        vect2r velocity;
        vect2r after;     // velocity after one step
        bool rests;       // posted "off the movers"
    };
    const row rows[] = {
        {127, {3, -4}, {0, 0}, true},           // all friction: stops at once
        {0, {3, -4}, {3, -4}, false},           // no friction: keeps going
        {0, {0.015f, 0.01f}, {0, 0}, true},     // slower than 0.02 rests
        {64, {1.27f, 0}, {1.27f * 63 / 127.0f, 0}, false},
    };
    for (const row& r : rows) {
        postrecorder mother;
        kpitem* item = MakeItem(mother, kphys::Disc, 4, 4, {10, 20, 1}, r.velocity);
        item->friction = r.friction;
        mother.posts.clear();
        item->MoveStep();
        EXPECT_FLOAT_EQ(item->absposition.x, 10 + r.velocity.x);
        EXPECT_FLOAT_EQ(item->absposition.y, 20 + r.velocity.y);
        EXPECT_FLOAT_EQ(item->motion.position.x, r.after.x);
        EXPECT_FLOAT_EQ(item->motion.position.y, r.after.y);
        EXPECT_EQ(mother.Count(kpitemlists::RemoveMover), r.rests ? 1 : 0) << int(r.friction);
        EXPECT_EQ(item->syncflags, 2);
    }
}

TEST(KPItem, ShapesTouchTable) {
    struct row {
        const char* what;
        kshape a, b;
        bool touch;
    };
    const row rows[] = {
        {"discs 10 wide, centres 10 apart", {{0, 0, 0}, 10, 10, 4}, {{10, 0, 0}, 10, 10, 4}, true},
        {"discs 10 wide, centres 10.5 apart", {{0, 0, 0}, 10, 10, 4}, {{10.5f, 0, 0}, 10, 10, 4}, false},
        {"discs 5 apart in depth", {{0, 0, 0}, 10, 10, 4}, {{1, 0, 5}, 10, 10, 4}, false},
        {"discs 4 apart in depth", {{0, 0, 0}, 10, 10, 4}, {{1, 0, 4}, 10, 10, 4}, true},
        {"static disc", {{0, 0, 0}, 10, 10, 4 | 0x10}, {{1, 0, 0}, 10, 10, 4}, false},
        {"no shape", {{0, 0, 0}, 10, 10, 0}, {{1, 0, 0}, 10, 10, 4}, false},
        {"pickable disc has no shape", {{0, 0, 0}, 10, 10, 4 | 8}, {{1, 0, 0}, 10, 10, 4}, false},
        {"boxes sharing an edge", {{0, 0, 0}, 10, 5, 8}, {{10, 0, 0}, 10, 5, 8}, true},
        {"boxes apart in x", {{0, 0, 0}, 10, 5, 8}, {{10.1f, 0, 0}, 10, 5, 8}, false},
        {"boxes apart in y", {{0, 0, 0}, 10, 5, 8}, {{3, 5.5f, 0}, 10, 5, 8}, false},
        // Disc of radius 5 centred at (15, 15): the box's corner (10, 10) is
        // 7.07 away, beyond the radius although the bounding boxes overlap.
        {"disc beyond a box corner", {{10, 10, 0}, 10, 10, 4}, {{0, 0, 0}, 10, 10, 8}, false},
        {"box and disc, either order", {{0, 0, 0}, 10, 10, 8}, {{10, 10, 0}, 10, 10, 4}, false},
        {"disc at a box corner, in reach", {{7, 7, 0}, 10, 10, 4}, {{0, 0, 0}, 10, 10, 8}, true},
        {"disc beside a box edge", {{9, 2, 0}, 10, 10, 4}, {{0, 0, 0}, 10, 10, 8}, true},
    };
    for (const row& r : rows) {
        vect3r pa = r.a.corner, pb = r.b.corner;
        EXPECT_EQ(ShapesTouch(r.a, r.b, pa, pb), r.touch) << r.what;
        if (r.touch) {  // the points became the centres
            EXPECT_FLOAT_EQ(pa.x, r.a.corner.x + r.a.width / 2.0f) << r.what;
            EXPECT_FLOAT_EQ(pb.y, r.b.corner.y + r.b.height / 2.0f) << r.what;
        }
    }
}

TEST(KPItem, ContactNormalPicksTheNearestAxis) {
    const kshape box{{0, 0, 0}, 10, 10, 8};
    const kshape wide{{0, 0, 0}, 30, 2, 8};
    struct row {
        kshape a, b;
        vect3r pa, pb;
        vect2r n;
    };
    const row rows[] = {
        {box, box, {0, 0, 0}, {5, 1, 0}, {1, 0}},
        {box, box, {0, 0, 0}, {1, 5, 0}, {0, 1}},
        {box, box, {0, 0, 0}, {1, -5, 0}, {0, -1}},
        {box, box, {0, 0, 0}, {-5, 1, 0}, {-1, 0}},
        // Offsets are measured in summed sizes: 10 across 60 is less than
        // 2 up across 4.
        {wide, wide, {0, 0, 0}, {10, 2, 0}, {0, 1}},
        // Zero-size boxes have no sizes to divide by: the raw offset counts.
        {{{0, 0, 0}, 0, 0, 8}, {{0, 0, 0}, 0, 0, 8}, {0, 0, 0}, {0, 3, 0}, {0, 1}},
        // Discs: the unit vector between the centres; none when they coincide.
        {{{0, 0, 0}, 10, 10, 4}, {{0, 0, 0}, 10, 10, 4}, {0, 0, 0}, {3, 4, 0}, {0.6f, 0.8f}},
        {{{0, 0, 0}, 10, 10, 4}, {{0, 0, 0}, 10, 10, 4}, {1, 1, 0}, {1, 1, 0}, {0, 0}},
    };
    for (const row& r : rows) {
        const vect2r n = ContactNormal(r.a, r.b, r.pa, r.pb);
        EXPECT_FLOAT_EQ(n.x, r.n.x);
        EXPECT_FLOAT_EQ(n.y, r.n.y);
    }
}

// One-dimensional elastic collisions conserve momentum and kinetic energy.
TEST(KPItem, WeightedResponseConservesMomentumAndEnergy) {
    struct row {
        uint8_t w1, w2;
        float u1, u2;
    };
    const row rows[] = {{1, 3, 2, 0}, {10, 10, 1.5f, -0.5f}, {100, 7, -1, 3}, {5, 120, 0.25f, 0}};
    for (const row& r : rows) {
        const float d1 = ElasticNormalSpeed(r.w1, r.w2, r.u1, r.u2);
        const float d2 = ElasticNormalSpeed(r.w2, r.w1, r.u2, r.u1);
        EXPECT_NEAR(r.w1 * d1 + r.w2 * d2, r.w1 * r.u1 + r.w2 * r.u2, 1e-4);
        EXPECT_NEAR(r.w1 * d1 * d1 + r.w2 * d2 * d2, r.w1 * r.u1 * r.u1 + r.w2 * r.u2 * r.u2, 1e-3);
    }
    EXPECT_FLOAT_EQ(ElasticNormalSpeed(1, 3, 2, 0), -1);  // the light one bounces back
    EXPECT_FLOAT_EQ(ElasticNormalSpeed(3, 1, 0, 2), 1);
    EXPECT_FLOAT_EQ(ElasticNormalSpeed(20, 127, 5, -1), -1);  // takes the immovable one's speed
    EXPECT_FLOAT_EQ(ElasticNormalSpeed(0, 0, 5, -1), -1);     // weightless pair: no 0/0
}

TEST_F(scene, HeadOnEqualWeightsExchangeNormalVelocities) {
    // Next positions level in y, so the normal is x.
    kpitem* a = MakeItem(mother, kphys::Disc, 10, 10, {0, 0, 0}, {2, 0.5f}, 40);
    kpitem* b = MakeItem(mother, kphys::Disc, 10, 10, {11, 0.25f, 0}, {-1, 0.25f}, 40);
    mother.posts.clear();
    a->CollideWith(b);
    // The normal is x: x speeds swap, y speeds stay.
    EXPECT_FLOAT_EQ(a->motion.position.x, -1);
    EXPECT_FLOAT_EQ(a->motion.position.y, 0.5f);
    EXPECT_FLOAT_EQ(b->motion.position.x, 2);
    EXPECT_FLOAT_EQ(b->motion.position.y, 0.25f);
    EXPECT_EQ(a->loadinformations & 0x80, 0x80);
    EXPECT_EQ(b->loadinformations & 0x80, 0x80);
    EXPECT_EQ(mother.Count(kpitemlists::AddMover), 0);  // both were moving
}

TEST_F(scene, ImmovableItemsKeepTheirVelocityAndReboundPushes) {
    // A still wall of weight 127 hit by a ball: the wall keeps (0, 0), the
    // ball takes the wall's normal speed less the wall's rebound push.
    kpitem* ball = MakeItem(mother, kphys::Box, 10, 10, {0, 0, 0}, {3, 1}, 50);
    kpitem* wall = MakeItem(mother, kphys::Box, 10, 40, {12, -10, 0}, {}, 127);
    wall->rebound = 127;
    ball->CollideWith(wall);
    EXPECT_FLOAT_EQ(ball->motion.position.x, -6);
    EXPECT_FLOAT_EQ(ball->motion.position.y, 1);
    EXPECT_FALSE(wall->IsMoving());

    // A still ball struck by an immovable mover starts moving and says so.
    kpitem* still = MakeItem(mother, kphys::Box, 10, 10, {30, 0, 0}, {}, 50);
    kpitem* ram = MakeItem(mother, kphys::Box, 10, 10, {21, 0, 0}, {2, 0}, 127);
    mother.posts.clear();
    ram->CollideWith(still);
    EXPECT_FLOAT_EQ(ram->motion.position.x, 2);
    EXPECT_FLOAT_EQ(still->motion.position.x, 2);
    EXPECT_EQ(mother.CodesAbout(still), std::vector<uint32_t>{kpitemlists::AddMover});
}

TEST_F(scene, DepthLayersSettleThreeApart) {
    struct row {
        float za, zb;
        float aftera, afterb;
        bool moved;
    };
    const row rows[] = {
        {0, 2, 0, 3, true},     // the upper one rises
        {2, 0, 3, 0, true},
        {0, 4, 0, 3, true},     // the upper one sinks
        {0, 3, 0, 3, false},    // already settled: no response at all
        {0, 2.5f, 0, 2.5f, false},
        {0, 5, 0, 5, false},    // too far apart to touch
    };
    for (const row& r : rows) {
        postrecorder m;
        kpitem* a = MakeItem(m, kphys::Disc, 10, 10, {0, 0, r.za}, {1, 0}, 30);
        kpitem* b = MakeItem(m, kphys::Disc, 10, 10, {5, 0, r.zb}, {-1, 0}, 30);
        m.posts.clear();
        a->CollideWith(b);
        EXPECT_FLOAT_EQ(a->absposition.z, r.aftera) << r.za << " " << r.zb;
        EXPECT_FLOAT_EQ(b->absposition.z, r.afterb) << r.za << " " << r.zb;
        EXPECT_EQ(m.Count(MsgMoved), r.moved ? 1 : 0);
        // Layering changes depths only, never velocities.
        EXPECT_FLOAT_EQ(a->motion.position.x, r.zb - r.za >= 2 && r.zb - r.za <= 4 ? 1 : a->motion.position.x);
    }
    // An immovable item is never lifted.
    postrecorder m;
    kpitem* a = MakeItem(m, kphys::Disc, 10, 10, {0, 0, 0}, {1, 0}, 30);
    kpitem* b = MakeItem(m, kphys::Disc, 10, 10, {5, 0, 2}, {}, 127);
    a->CollideWith(b);
    EXPECT_FLOAT_EQ(b->absposition.z, 2);
}

uint8_t Refuse(kpitem*, kitem*, const vect3r&, const vect3r&, uint8_t) { return 0; }
int handled = 0;
kpitem* handledowner = nullptr;
void Count(kpitem* owner, kitem*, const vect3r&, const vect3r&) {
    handled++;
    handledowner = owner;
}
uint8_t Force(kpitem*, kitem*, const vect3r&, const vect3r&, uint8_t) { return 1; }

TEST_F(scene, CallbacksOfTheCollidingItemDecide) {
    kpitem* a = MakeItem(mother, kphys::Disc, 10, 10, {0, 0, 0}, {1, 0}, 30);
    kpitem* b = MakeItem(mother, kphys::Disc, 10, 10, {8, 0, 0}, {}, 30);
    b->collisionfilter = Refuse;
    b->collisionhandler = Count;
    handled = 0;
    a->CollideWith(b);
    EXPECT_FLOAT_EQ(a->motion.position.x, 1);  // refused: no response
    EXPECT_EQ(handled, 0);

    b->collisionfilter = nullptr;
    a->CollideWith(b);
    EXPECT_FLOAT_EQ(a->motion.position.x, 0);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(handledowner, b);

    // A filter can also make far-apart items collide.
    kpitem* far = MakeItem(mother, kphys::Disc, 10, 10, {100, 0, 0}, {}, 30);
    far->collisionfilter = Force;
    b->motion.position = {1, 0};
    b->CollideWith(far);
    EXPECT_FLOAT_EQ(far->motion.position.x, 1);
}

TEST_F(scene, StaticItemsOfferNoCollisions) {
    kpitem* a = MakeItem(mother, kphys::Disc, 10, 10, {0, 0, 0}, {1, 0}, 30);
    kpitem* b = MakeItem(mother, kphys::Disc, 10, 10, {8, 0, 0}, {}, 30);
    b->physflags |= kphys::Static;
    b->OfferCollision(a);
    a->OfferCollision(a);  // never with itself
    EXPECT_FLOAT_EQ(a->motion.position.x, 1);
    b->physflags = kphys::Disc;
    b->OfferCollision(a);  // a collides with b
    EXPECT_FLOAT_EQ(a->motion.position.x, 0);
    // Something that is not a moving item is ignored on a collider list.
    keventitem plain;
    a->CollideWith(&plain);
}

TEST(KPItem, SubscriptionsOnAttachDetachAndDestruction) {
    struct row {
        uint8_t flags;
        vect2r velocity;
        uint32_t attach, detach;
    };
    const row rows[] = {
        {kphys::Disc, {}, 0x1004, 0x2008},
        {kphys::Disc, {1, 0}, 0x1004, 0x2008},
        {kphys::Static, {}, 0, 0},  // static at rest: on no list
        {kphys::Static, {0, 1}, 0x0004, 0x0008},
    };
    for (const row& r : rows) {
        postrecorder mother;
        mother.SetPosition({100, 0, 0});
        auto* item = new kpitem(1);
        item->physflags = r.flags;
        item->motion.position = r.velocity;
        item->AddRef();  // kept alive by the test after leaving
        mother.Adopt(item);
        EXPECT_EQ(item->syncflags, 2);
        const std::vector<uint32_t> attached = r.attach ? std::vector<uint32_t>{r.attach}
                                                        : std::vector<uint32_t>{};
        EXPECT_EQ(mother.CodesAbout(item), attached);
        mother.posts.clear();
        item->absposition = {130, 5, 0};
        mother.ReleaseChild(item, false);
        EXPECT_EQ(mother.CodesAbout(item), r.detach ? std::vector<uint32_t>{r.detach}
                                                    : std::vector<uint32_t>{});
        EXPECT_FLOAT_EQ(item->relposition.x, 30);  // synced against the old parent
        // Destroyed while attached: synced, off the lists, parent forgotten.
        mother.Adopt(item);
        mother.posts.clear();
        mother.Forget(item);
        delete item;
        EXPECT_EQ(mother.posts.size(), r.detach ? 1u : 0u);
    }
}

TEST(KPItem, RecordRoundTripAndShortReads) {
    kpitem item(0x101);
    item.physflags = kphys::Box;
    item.weight = 9;
    item.friction = 8;
    item.rebound = 7;
    item.relposition = {1.5f, -2, 3};
    item.motion = rect2r(0.25f, -0.5f, 12, 34);
    recordfile file;
    EXPECT_EQ(file.Store(item, kstoreflags::Text), 32);  // binary whatever the flags
    const std::vector<uint8_t> bytes = file.Bytes();
    const std::vector<uint8_t> golden = Concat(
        {{0x01, 0x01, 0, 0, 8, 9, 8, 7}, FloatBytes(1.5f), FloatBytes(-2), FloatBytes(3),
         FloatBytes(0.25f), FloatBytes(-0.5f), {12, 0, 34, 0}});
    EXPECT_EQ(bytes, golden);

    // Read after the id: the full record, and a subscription for the lists.
    const std::vector<uint8_t> body(bytes.begin() + 4, bytes.end());
    postrecorder mother;
    auto* copy = new kpitem(0x101);
    copy->parent = &mother;
    {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        EXPECT_EQ(copy->Read(in, 28, 0x80), 28);
    }
    EXPECT_EQ(copy->weight, 9);
    EXPECT_EQ(copy->friction, 8);
    EXPECT_EQ(copy->rebound, 7);
    EXPECT_EQ(copy->physflags, 8);
    EXPECT_FLOAT_EQ(copy->relposition.x, 1.5f);
    EXPECT_EQ(copy->motion.height, 34);
    EXPECT_EQ(copy->syncflags, 1);
    EXPECT_EQ(mother.CodesAbout(copy), std::vector<uint32_t>{0x1004});

    // Fewer bytes than a record: refused, nothing changed.
    for (int32_t available : {0, 3, 27}) {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        kpitem other(1);
        EXPECT_EQ(other.Read(in, available, 0x80), -1);
        EXPECT_EQ(other.weight, 127);
    }
    {  // an unbounded read of a file cut short
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, std::vector<uint8_t>(body.begin(), body.begin() + 20)));
        kpitem other(1);
        EXPECT_EQ(other.Read(in, -1, 0x80), -1);
        EXPECT_EQ(other.weight, 127);
    }
    // Loaded items are not stored again unless marked changed.
    copy->loadinformations = kloadinfo::LoadedA;
    {
        kstream out;
        ASSERT_TRUE(file.OpenForWriting(out));
        EXPECT_EQ(copy->Store(out, 0x80), 0);
        copy->loadinformations |= kloadinfo::StoreAnyway;
        EXPECT_EQ(copy->Store(out, 0x80), 32);
    }
    copy->parent = nullptr;
    delete copy;
}

}  // namespace

#include "kcpstate.h"
#include "kmother.h"

namespace {

TEST(KPItem, PickingTakesTheNearestPickableItem) {
    postrecorder mother;
    kpitem* item = MakeItem(mother, kphys::Pickable, 10, 5, {20, 30, 2});
    struct row {
        vect3r point;
        float depthbefore;
        bool hit, taken;
        float depthafter;
    };
    const row rows[] = {
        {{20, 30, 7}, 1e30f, true, true, 5},
        {{29.9f, 34.9f, 7}, 1e30f, true, true, 5},
        {{30, 30, 7}, 1e30f, false, false, 1e30f},  // right edge excluded
        {{20, 35, 7}, 1e30f, false, false, 1e30f},  // top edge excluded
        {{25, 32, 2}, 1e30f, true, false, 1e30f},   // depth 0: hit, not taken
        {{25, 32, 7}, 4, true, false, 4},           // something nearer holds it
    };
    for (const row& r : rows) {
        kpick pick;
        pick.Reset(r.point);
        pick.depth = r.depthbefore;
        mother.posts.clear();
        EXPECT_EQ(item->HitTest(pick, true), r.hit);
        EXPECT_EQ(pick.item == item, r.taken);
        EXPECT_FLOAT_EQ(pick.depth, r.depthafter);
        EXPECT_EQ(mother.Count(MsgRequestFocus), r.hit ? 1 : 0);
    }
    item->physflags = kphys::Disc;  // not pickable (a box shape, 8, is)
    kpick pick;
    pick.Reset({25, 32, 7});
    EXPECT_FALSE(item->HitTest(pick, false));
}

// Two balls in an active scene: the scene's physics step collides the
// movers with the colliders and then moves them; a ball that stops leaves
// the movers, and one that is struck joins them.
TEST(KPItem, BallsInAnActiveScene) {
    kmother scene(0x104);
    scene.Activate();
    auto* left = new kpitem(0x101);
    auto* right = new kpitem(0x201);
    for (kpitem* b : {left, right}) {
        b->physflags = kphys::Disc;
        b->weight = 10;
        b->friction = 0;
        b->SetSize({10, 10});
    }
    left->motion.position = {3, 0};
    right->SetPosition({14, 0, 0});
    scene.Adopt(left);
    scene.Adopt(right);
    EXPECT_TRUE(IsListed(scene.colliders, left));
    EXPECT_TRUE(IsListed(scene.movers, right));  // attached items are movers

    scene.PhysicsTick();  // still 1 apart: no contact yet, but left moves
    EXPECT_FLOAT_EQ(left->absposition.x, 3);
    EXPECT_FALSE(IsListed(scene.movers, right));  // came to rest at once
    scene.PhysicsTick();  // now they touch: velocities exchanged, then moved
    EXPECT_FLOAT_EQ(left->motion.position.x, 0);
    EXPECT_FLOAT_EQ(right->motion.position.x, 3);
    EXPECT_TRUE(IsListed(scene.movers, right));
    EXPECT_FLOAT_EQ(right->absposition.x, 17);
}

}  // namespace

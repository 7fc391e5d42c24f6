// The slider: thumb geometry, values, dragging, the track, keys and wheel.
#include <gtest/gtest.h>

#include <vector>

#include "kcursor.h"
#include "kguiquadimg.h"
#include "ksprite.h"

namespace {

// A parent that records what its children post.
class recorder : public kitem {
public:
    std::vector<uint32_t> posts;
    void Post(uint32_t message, kitem*, void*) override { posts.push_back(message); }
};

struct moves {
    std::vector<uint32_t> positions;
    int dragstarts = 0, dragends = 0;
    static int32_t Move(kcursor*, void* self, uint32_t* p)
    {
        static_cast<moves*>(self)->positions.push_back(*p);
        return 0;
    }
    static int32_t Start(kcursor*, void* self, uint32_t*)
    {
        ++static_cast<moves*>(self)->dragstarts;
        return 0;
    }
    static int32_t End(kcursor*, void* self, uint32_t*)
    {
        ++static_cast<moves*>(self)->dragends;
        return 0;
    }
};

// A horizontal slider at (100, 50), 200 long, ten steps.
struct slider : ::testing::Test {
    kcursor s;
    moves m;
    void SetUp() override
    {
        s.absposition = vect3r{100, 50, 0};
        s.Configure(200, 10, kcursor::kHorizontal, 0, 20, kcursor::kFromSkin, nullptr);
        s.onmove = &moves::Move;
        s.ondragstart = &moves::Start;
        s.ondragend = &moves::End;
        s.userdata = &m;
    }
    // A point along the slider, in its middle across.
    vect3r At(float a) const { return vect3r{100 + a, 59, 0}; }
};

}  // namespace

TEST_F(slider, ThumbGeometry)
{
    EXPECT_EQ(s.minthumb, 20u);
    EXPECT_EQ(s.tracklength, 200u);
    EXPECT_EQ(s.thumblength, 38);
    EXPECT_FLOAT_EQ(s.size.x, 200);
    EXPECT_FLOAT_EQ(s.size.y, 18);  // the default skin's thickness
    s.SetValue(9, 0);
    EXPECT_FLOAT_EQ(s.thumboffset, 162);
    s.SetValue(5, 3);
    EXPECT_EQ(s.position, 2u);
    s.SetValue(7, 0xFFFFFFFF);
    EXPECT_EQ(s.position, 2u);
    EXPECT_EQ(s.steps, 3u);
    EXPECT_TRUE(m.positions.empty());  // no callback from SetValue
}

TEST_F(slider, DraggingFollowsTheMouseAndStaysInside)
{
    s.OnButton(1, true, At(10));  // on the thumb
    EXPECT_EQ(m.dragstarts, 1);
    s.OnMouseMotion(At(10 + 81));  // half the room of 162
    EXPECT_FLOAT_EQ(s.thumboffset, 81);
    EXPECT_EQ(s.position, 5u);  // trunc(81 * 9 / 162 + 0.5)
    s.OnMouseMotion(At(500));
    EXPECT_FLOAT_EQ(s.thumboffset, 162);
    EXPECT_EQ(s.position, 9u);
    s.OnMouseMotion(At(-300));
    EXPECT_FLOAT_EQ(s.thumboffset, 0);
    EXPECT_EQ(s.position, 0u);
    EXPECT_EQ(m.positions, (std::vector<uint32_t>{5, 9, 0}));
    s.OnButton(1, false, At(-300));
    EXPECT_EQ(s.thumbflags & kcursor::kHeld, 0);
    EXPECT_EQ(m.dragends, 0);
}

TEST_F(slider, SecondPressEndsADragOnlyInToggleMode)
{
    s.OnButton(1, true, At(10));
    s.OnButton(1, true, At(10));
    EXPECT_EQ(m.dragends, 0);
    s.OnButton(1, false, At(10));
    s.SetToggle(1);
    s.OnButton(1, true, At(10));
    s.OnButton(1, false, At(10));
    EXPECT_NE(s.thumbflags & kcursor::kHeld, 0);  // a toggled drag survives the release
    s.OnButton(1, true, At(10));
    EXPECT_EQ(m.dragends, 1);
    EXPECT_EQ(s.thumbflags & kcursor::kHeld, 0);
}

TEST_F(slider, HoldingTheTrackStepsTowardTheMouse)
{
    s.OnButton(1, true, At(150));  // past the thumb
    s.OnMouseMotion(At(150));
    s.OnMouseMotion(At(150));
    EXPECT_EQ(m.positions, (std::vector<uint32_t>{1, 2, 3}));
    s.OnMouseMotion(At(5));  // behind the thumb now
    EXPECT_EQ(s.position, 2u);
    s.OnButton(1, false, At(5));
    s.OnMouseMotion(At(150));
    EXPECT_EQ(s.position, 2u);  // released: hover only

    kcursor v;
    v.Configure(100, 4, kcursor::kVertical, 3, kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
    v.OnButton(1, true, vect3r{9, 2, 0});
    EXPECT_EQ(v.position, 2u);
    v.OnMouseMotion(vect3r{9, 2, 0});
    v.OnMouseMotion(vect3r{9, 2, 0});
    EXPECT_EQ(v.position, 0u);
}

TEST_F(slider, KeysAndWheelWhileFocused)
{
    s.OnKey(79);
    EXPECT_EQ(s.position, 0u);  // not focused
    s.focused = 1;
    struct row {
        uint32_t key;
        int wheelx, wheely;
        uint32_t position;
    } rows[] = {{79, 0, 0, 1}, {79, 0, 0, 2}, {80, 0, 0, 1}, {82, 0, 0, 1},  // Up does not move a horizontal slider
                {0, 0, 1, 2},  {0, 1, -1, 1}, {0, 0, -3, 0}, {0, 0, -1, 0}};
    for (const row& r : rows) {
        if (r.key)
            s.OnKey(r.key);
        else
            s.OnWheel(r.wheelx, r.wheely);
        EXPECT_EQ(s.position, r.position) << r.key << " " << r.wheelx << " " << r.wheely;
    }
}

TEST(kcursor, NoDragWithoutRoomAndOversizedThumbsAreCut)
{
    kcursor s;
    // Track 30, asked-for thumb 50: the thumb is cut to the track.
    s.Configure(30, 5, kcursor::kHorizontal, 0, 50, kcursor::kFromSkin, nullptr);
    EXPECT_EQ(s.minthumb, 30u);
    EXPECT_EQ(s.thumblength, 30);
    s.OnButton(1, true, vect3r{5, 9, 0});
    EXPECT_EQ(s.thumbflags & kcursor::kHeld, 0);
    s.thumbflags |= kcursor::kHeld;  // even when forced, motion does not divide by 0
    s.OnMouseMotion(vect3r{20, 9, 0});
    EXPECT_EQ(s.position, 0u);
}

TEST(kcursor, RefusedSkinKeepsTheGeometry)
{
    recorder parent;
    kcursor s;
    s.parent = &parent;
    s.Configure(200, 10, kcursor::kHorizontal, 4, kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
    EXPECT_EQ(parent.posts, (std::vector<uint32_t>{0x4440}));
    auto* wide = new kskintable;  // the slider takes it, and destroys it when refused
    FillDefaultSliderCells(*wide);
    wide->cells[0][0].width = 60;
    s.Configure(100, 3, kcursor::kVertical, 0, kcursor::kFromSkin, kcursor::kFromSkin, wide);
    EXPECT_EQ(s.steps, 10u);
    EXPECT_EQ(s.position, 4u);
    EXPECT_FLOAT_EQ(s.size.x, 200);
    EXPECT_EQ(s.ownskin, nullptr);
    EXPECT_EQ(&s.Table(), &DefaultSliderTable());
    EXPECT_EQ(s.Table().cells[0][0].width, 5);
    s.parent = nullptr;
}

TEST(kcursor, CellIndexes)
{
    kcursor s;
    struct row {
        uint8_t flags, shown, focused, cell;
    } rows[] = {{0, 1, 0, 0}, {2, 1, 0, 1}, {1, 1, 0, 2}, {3, 1, 0, 3}, {3, 1, 1, 9},
                {0, 1, 1, 6}, {1, 0, 1, 5}, {0, 0, 1, 4}, {3, 0, 0, 0}};
    for (const row& r : rows) {
        s.thumbflags = s.trackflags = r.flags;
        s.thumbshown = r.shown;
        s.focused = r.focused;
        EXPECT_EQ(s.ThumbCell(), r.cell);
        EXPECT_EQ(s.TrackCell(), r.cell);
    }
    s.focused = 0;
}

// A table of its own gives the slider its thickness, thumb sizes and thumb
// offset; the slider owns it and the reference on its picture, and lets both
// go when it takes another table or goes, also when the table it owns is
// handed back to it and refused (SetSize to a length its caps do not fit).
TEST(kcursor, OwnTableGivesTheGeometryAndIsOwned)
{
    auto* picture = new ksprite;
    picture->AddRef();
    auto* table = new kskintable;
    table->sprite = picture;
    for (int g = 0; g < 5; ++g)
        for (rect2r& cell : table->cells[g])
            cell = rect2r(0, 0, static_cast<uint16_t>(4 + 2 * g), static_cast<uint16_t>(10 + g));
    const int32_t metrics[6] = {3, 2, 0, 1, -1, -1};  // -1: the grip's own width
    std::copy(metrics, metrics + 6, table->metrics);
    {
        kcursor s;
        s.Configure(120, 4, kcursor::kHorizontal, 2, kcursor::kFromSkin, kcursor::kFromSkin, table);
        EXPECT_EQ(s.ownskin, table);
        EXPECT_EQ(picture->refcount, 2);
        // max(10, 11, 2 + 12, 2 + 13, |2 + 1| + 14)
        EXPECT_FLOAT_EQ(s.size.y, 17);
        EXPECT_EQ(table->metrics[4], 12);  // w(4)
        EXPECT_EQ(table->metrics[5], 12);
        EXPECT_EQ(s.minthumb, 16u);        // max(2 w(2), m4)
        EXPECT_EQ(s.thumblength, 16 + 104 / 4);
        EXPECT_FLOAT_EQ(s.thumboffset, 104 * 2 / 4 + 3);  // + m0
        bool ontrack = false, onthumb = false;
        s.PartAt(vect3r{60, 14, 0}, &ontrack, &onthumb);  // below the track's 11, on the thumb
        EXPECT_FALSE(ontrack);
        EXPECT_TRUE(onthumb);

        s.SetSize(vect2r{12, 5});  // 12 < 2 w(2): the own table is refused
        EXPECT_EQ(s.ownskin, nullptr);
        EXPECT_EQ(picture->refcount, 1);
        EXPECT_FLOAT_EQ(s.size.x, 120);

        auto* second = new kskintable;
        FillDefaultSliderCells(*second);
        second->sprite = picture;
        s.Configure(100, 2, kcursor::kVertical, 0, kcursor::kFromSkin, kcursor::kFromSkin, second);
        EXPECT_EQ(picture->refcount, 2);
        EXPECT_FLOAT_EQ(s.size.x, 18);
    }
    EXPECT_EQ(picture->refcount, 1);  // the slider's table went with it
    picture->Release();
}

// The nine pieces of skinned frames: where each lands and which way its
// cell is turned.
#include "kskinpieces.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct area {
    float x0, y0, x1, y1;
};

// The rectangle a piece covers, whatever the signs of its edges.
area Covered(const kskinpiece& p) {
    const float xa = p.corner.x, xb = p.corner.x + p.edge1.x + p.edge2.x;
    const float ya = p.corner.y, yb = p.corner.y + p.edge1.y + p.edge2.y;
    return {std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
}

struct expected {
    uint8_t group;
    area where;
    int xsign, ysign;  // +1 as is, -1 mirrored along that axis
};

void Check(const kskinpieces& pieces, const expected (&rows)[9]) {
    for (size_t i = 0; i < 9; i++) {
        const kskinpiece& p = pieces[i];
        const area a = Covered(p);
        const expected& e = rows[i];
        EXPECT_EQ(p.group, e.group) << "piece " << i + 1;
        EXPECT_FLOAT_EQ(a.x0, e.where.x0) << "piece " << i + 1;
        EXPECT_FLOAT_EQ(a.y0, e.where.y0) << "piece " << i + 1;
        EXPECT_FLOAT_EQ(a.x1, e.where.x1) << "piece " << i + 1;
        EXPECT_FLOAT_EQ(a.y1, e.where.y1) << "piece " << i + 1;
        if (a.x1 > a.x0) {
            EXPECT_EQ(p.edge1.x > 0 ? 1 : -1, e.xsign) << "piece " << i + 1;
        }
        if (a.y1 > a.y0) {
            EXPECT_EQ(p.edge2.y > 0 ? 1 : -1, e.ysign) << "piece " << i + 1;
        }
    }
}

// A frame with corner cells 4 x 3 around a 100 x 20 child padded by 2 and 1
// at (10, 50): the frame starts at (4, 46); the top-left corner sits at
// (4, 71) and the centre covers x 8 to 112, y 49 to 71.
TEST(SkinPieces, FrameAroundAPaddedChild) {
    const float w = InnerExtent(100, 2), h = InnerExtent(20, 1);
    EXPECT_FLOAT_EQ(w, 104);
    EXPECT_FLOAT_EQ(h, 22);
    const kskinpieces pieces = FramePieces({4, 46, 0.5f}, 4, 3, w, h);
    const expected rows[9] = {
        {2, {4, 46, 8, 49}, 1, -1},       // bottom-left corner, mirrored vertically
        {0, {8, 46, 112, 49}, 1, -1},     // bottom edge
        {2, {112, 46, 116, 49}, -1, -1},  // bottom-right corner
        {1, {112, 49, 116, 71}, -1, -1},  // right edge: half a turn
        {2, {112, 71, 116, 74}, -1, 1},   // top-right corner
        {0, {8, 71, 112, 74}, 1, 1},      // top edge
        {2, {4, 71, 8, 74}, 1, 1},        // top-left corner, as is
        {1, {4, 49, 8, 71}, 1, 1},        // left edge
        {3, {8, 49, 112, 71}, 1, 1},      // centre
    };
    Check(pieces, rows);
    for (const kskinpiece& p : pieces) EXPECT_FLOAT_EQ(p.corner.z, 0.5f);
    EXPECT_FLOAT_EQ(pieces[6].corner.x, 4);
    EXPECT_FLOAT_EQ(pieces[6].corner.y, 71);
}

TEST(SkinPieces, NegativePaddingLeavesNoInnerExtent) {
    EXPECT_FLOAT_EQ(InnerExtent(10, -6), 0);
    const kskinpieces pieces = FramePieces({0, 0, 0}, 4, 3, InnerExtent(10, -6), InnerExtent(8, -5));
    const area centre = Covered(pieces[8]);
    EXPECT_FLOAT_EQ(centre.x1 - centre.x0, 0);
    EXPECT_FLOAT_EQ(centre.y1 - centre.y0, 0);
    EXPECT_FLOAT_EQ(Covered(pieces[2]).x1, 8);  // the corners meet
}

// A 60 x 14 label with margins 4 and 2 in corner cells of 5 x 6, side edges
// 3 wide and top and bottom edges 2 high: the face is 78 x 30.
TEST(SkinPieces, ButtonFaceAroundALabel) {
    const float w = InnerExtent(60, 4), h = InnerExtent(14, 2);
    const kskinpieces pieces = ButtonFacePieces({10, 20, 1}, 5, 6, 3, 2, w, h);
    const expected rows[9] = {
        {2, {10, 20, 15, 26}, 1, -1},   // mirrored top to bottom
        {0, {15, 20, 83, 22}, 1, -1},
        {2, {83, 20, 88, 26}, -1, -1},  // both ways
        {1, {83, 26, 86, 44}, -1, -1},
        {2, {83, 44, 88, 50}, -1, 1},   // left to right
        {0, {15, 44, 83, 46}, 1, 1},
        {2, {10, 44, 15, 50}, 1, 1},    // as is
        {1, {10, 26, 13, 44}, 1, 1},
        {3, {15, 26, 83, 44}, 1, 1},
    };
    Check(pieces, rows);
    EXPECT_FLOAT_EQ(Covered(pieces[4]).x1 - 10, 78);
    EXPECT_FLOAT_EQ(Covered(pieces[4]).y1 - 20, 30);
}

}  // namespace

namespace {

// The worked panel: corner cells 4 x 3, padding 2 and 1, a 100 x 20 child at
// (10, 50, 0.5); then the same frame shifted 10 to the left.
TEST(SkinPieces, FrameCornerAndOuterSize) {
    struct row {
        vect2r offset;
        vect3r corner;
        vect2r outer;
    };
    const row rows[] = {
        {{0, 0}, {4, 46, 0.5f}, {112, 28}},
        {{-10, 0}, {-6, 46, 0.5f}, {116, 28}},
        {{0, 5}, {4, 51, 0.5f}, {112, 29}},
        {{3, -4}, {7, 42, 0.5f}, {112, 28}},  // within the border: no growth
    };
    for (const row& r : rows) {
        const vect3r c = FrameCorner({10, 50, 0.5f}, 2, 1, 4, 3, r.offset);
        const vect2r s = FrameOuterSize({100, 20}, 2, 1, 4, 3, r.offset);
        EXPECT_FLOAT_EQ(c.x, r.corner.x);
        EXPECT_FLOAT_EQ(c.y, r.corner.y);
        EXPECT_FLOAT_EQ(c.z, r.corner.z);
        EXPECT_FLOAT_EQ(s.x, r.outer.x);
        EXPECT_FLOAT_EQ(s.y, r.outer.y);
    }
}

}  // namespace

/*
 * Turns a frame's outer corner, border cell size and inner size into nine drawable pieces, and
 * works out where and how large a frame around a child is. One corner cell and one cell per edge
 * serve all sides: negative edge vectors mirror them, FramePieces by starting at the outer sides
 * and ButtonFacePieces through Filling.
 */
#include "kskinpieces.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace kskingroup;

kskinpiece Piece(uint8_t group, float x, float y, float z, vect2r e1, vect2r e2) {
    return kskinpiece{group, vect3r{x, y, z}, e1, e2};
}

// A cell filling the rectangle (x0, y0)-(x1, y1), turned as asked: as is,
// mirrored top to bottom, left to right, or both.
enum class turn { AsIs, TopBottom, LeftRight, Both };

// Mirroring starts the piece at the opposite side with that edge negated: TopBottom on (0, 0)-(10,
// 4) gives corner (0, 4) and edges (10, 0), (0, -4).
kskinpiece Filling(uint8_t group, float x0, float y0, float x1, float y1, float z, turn how) {
    const float w = x1 - x0;
    const float h = y1 - y0;
    switch (how) {
        case turn::TopBottom: return Piece(group, x0, y1, z, {w, 0}, {0, -h});
        case turn::LeftRight: return Piece(group, x1, y0, z, {-w, 0}, {0, h});
        case turn::Both: return Piece(group, x1, y1, z, {-w, 0}, {0, -h});
        case turn::AsIs: break;
    }
    return Piece(group, x0, y0, z, {w, 0}, {0, h});
}

}  // namespace

// Negative padding can shrink the extent; a 30 child with padding -20 gives 0, not -10.
float InnerExtent(float childsize, float padding) { return std::max(childsize + 2 * padding, 0.0f); }

kskinpieces FramePieces(const vect3r& c, float cw, float ch, float w, float h) {
    const float xl = c.x;
    // Example: corner (88, 42), cell 8 x 6, inner 48 x 24: xr = 152, yb = 48, yt = 72, so the
    // frame covers 88..152 by 42..78.
    const float xr = c.x + 2 * cw + w;
    const float yb = c.y + ch;
    const float yt = yb + h;
    const float z = c.z;
    return {
        Piece(Corner, xl, yb, z, {cw, 0}, {0, -ch}),
        Piece(HorizontalEdge, xl + cw, yb, z, {w, 0}, {0, -ch}),
        Piece(Corner, xr, yb, z, {-cw, 0}, {0, -ch}),
        Piece(VerticalEdge, xr, yt, z, {-cw, 0}, {0, -h}),
        Piece(Corner, xr, yt, z, {-cw, 0}, {0, ch}),
        Piece(HorizontalEdge, xl + cw, yt, z, {w, 0}, {0, ch}),
        Piece(Corner, xl, yt, z, {cw, 0}, {0, ch}),
        Piece(VerticalEdge, xl, yb, z, {cw, 0}, {0, h}),
        Piece(Centre, xl + cw, yb, z, {w, 0}, {0, h}),
    };
}

kskinpieces ButtonFacePieces(const vect3r& c, float cw, float ch, float ew, float eh, float w, float h) {
    const float x = c.x;
    const float y = c.y;
    const float z = c.z;
    return {
        Filling(Corner, x, y, x + cw, y + ch, z, turn::TopBottom),
        Filling(HorizontalEdge, x + cw, y, x + cw + w, y + eh, z, turn::TopBottom),
        Filling(Corner, x + cw + w, y, x + 2 * cw + w, y + ch, z, turn::Both),
        Filling(VerticalEdge, x + cw + w, y + ch, x + cw + w + ew, y + ch + h, z, turn::Both),
        Filling(Corner, x + cw + w, y + ch + h, x + 2 * cw + w, y + 2 * ch + h, z, turn::LeftRight),
        Filling(HorizontalEdge, x + cw, y + ch + h, x + cw + w, y + ch + h + eh, z, turn::AsIs),
        Filling(Corner, x, y + ch + h, x + cw, y + 2 * ch + h, z, turn::AsIs),
        Filling(VerticalEdge, x, y + ch, x + ew, y + ch + h, z, turn::AsIs),
        Filling(Centre, x + cw, y + ch, x + cw + w, y + ch + h, z, turn::AsIs),
    };
}

vect3r FrameCorner(const vect3r& child, float hp, float vp, float cw, float ch, const vect2r& offset) {
    return {child.x - hp - cw + offset.x, child.y - vp - ch + offset.y, child.z};
}

vect2r FrameOuterSize(const vect2r& child, float hp, float vp, float cw, float ch, const vect2r& offset) {
    const float sidex = cw + hp;
    const float sidey = ch + vp;
    // An offset up to border plus padding on an axis adds nothing; only the part beyond that
    // widens the box.
    return {child.x + 2 * sidex + std::max(std::fabs(offset.x) - sidex, 0.0f),
            child.y + 2 * sidey + std::max(std::fabs(offset.y) - sidey, 0.0f)};
}

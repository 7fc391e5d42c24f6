#pragma once
// The nine pieces of a skinned frame (four corners, four edges and the
// centre), as the skin cell group each piece shows and the parallelogram it
// is drawn on: a corner and two edge vectors, as ksprite::DrawAt takes them
// (the cell's bottom-left at the corner, its bottom row along the first
// edge, its left column along the second). A negative edge mirrors the cell
// along that axis. The world's y grows upward.
//
// Groups of a skin cell record: 0 the top and bottom edges, 1 the left and
// right edges, 2 the corners, 3 the centre.

#include <array>
#include <cstdint>

#include "rect2r.h"
#include "vect2r.h"
#include "vect3r.h"

struct kskinpiece {
    uint8_t group = 0;
    vect3r corner;
    vect2r edge1;
    vect2r edge2;
};

using kskinpieces = std::array<kskinpiece, 9>;

namespace kskingroup {
constexpr uint8_t HorizontalEdge = 0;
constexpr uint8_t VerticalEdge = 1;
constexpr uint8_t Corner = 2;
constexpr uint8_t Centre = 3;
}  // namespace kskingroup

// The frame around an inner area of W x H whose outer bottom-left corner is
// (x0, y0, z), with a border cw wide at the sides and ch high at the top
// and bottom: bottom-left corner, bottom edge, bottom-right corner, right
// edge, top-right corner, top edge, top-left corner, left edge, centre.
kskinpieces FramePieces(const vect3r& corner, float cw, float ch, float w, float h);

// The face of a skinned button whose bottom-left corner is (x, y, z): the
// corner cells cw x ch, the top and bottom edges eh high, the side edges
// ew wide, around a W x H centre. Drawn from the bottom-left corner round
// to the left edge, then the centre.
kskinpieces ButtonFacePieces(const vect3r& corner, float cw, float ch, float ew, float eh, float w,
                             float h);

// The inner size of a frame around a child: the child's size with the
// padding on both sides, never below 0.
float InnerExtent(float childsize, float padding);

// A frame around a child at `child` with padding hp (left and right) and vp
// (above and below), border thickness cw and ch, shifted by the offset:
// its outer bottom-left corner.
vect3r FrameCorner(const vect3r& child, float hp, float vp, float cw, float ch, const vect2r& offset);

// The size of the box that holds both the shifted frame and the child of
// size (w, h).
vect2r FrameOuterSize(const vect2r& child, float hp, float vp, float cw, float ch, const vect2r& offset);

#pragma once
// Collision geometry and response of moving items, as free functions over
// plain values so the arithmetic can be checked on its own. kpitem wires
// them to its fields.
//
// Shapes come from an item's physics flags taken as a whole value: 4 is a
// disc whose diameter is the width, centred in the item's box; 8 is the
// item's box itself; anything else takes no part in collisions.

#include <cstdint>

#include "vect2r.h"
#include "vect3r.h"

namespace kphys {
constexpr uint8_t Static = 0x10;    // never moved by collisions, offers none
constexpr uint8_t Pickable = 0x08;  // the mouse can pick the item
constexpr uint8_t Disc = 4;         // whole-value shape codes
constexpr uint8_t Box = 8;
constexpr uint8_t Immovable = 127;  // weight that collisions never change
constexpr uint8_t MaxFactor = 127;  // scale of friction, weight and rebound
constexpr float RestSpeed = 0.02f;  // below this a moving item stops
constexpr float ReboundPush = 6.0f; // push of the largest rebound, per step
}  // namespace kphys

// What the collision test needs of one item: its next position (the
// corner of its box), its size and its flags.
struct kshape {
    vect3r corner;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t physflags = 0;
};

// Whether two shapes touch. On contact both points become the centres of
// the shapes; otherwise they may be left at any stage. Items more than 4
// apart in depth, static items and items without a shape never touch.
bool ShapesTouch(const kshape& a, const kshape& b, vect3r& pa, vect3r& pb);

// The contact normal from the first item to the second, given the two
// centres: for two discs the unit vector between them ((0, 0) when they
// coincide); otherwise the axis direction nearest to the offset measured in
// units of the summed sizes.
vect2r ContactNormal(const kshape& a, const kshape& b, const vect3r& pa, const vect3r& pb);

// The new normal speed of an item of weight `mine` moving at `u` along the
// normal after meeting one of weight `theirs` moving at `v`: an elastic
// exchange weighted by the two weights; an immovable partner hands on its
// own speed. Two weightless items exchange speeds as equal weights do.
float ElasticNormalSpeed(uint8_t mine, uint8_t theirs, float u, float v);

// Depth layering of two items that touch 2 to 4 apart in depth: the change
// of the first item's depth (+1, -1 or 0) so that the pair settles 3 apart.
// An immovable item never moves.
float LayerShift(float myz, float theirz, uint8_t myweight);

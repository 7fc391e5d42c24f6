#pragma once
// image file [firstnodez [lastnodez]]: a picture whose pixel colours name
// materials (by their display colours), painted over a range of z planes.
// Pixel (i, j) lands on node (i, j) moved by the parent's translation; row 0
// of the file is y = 0 (no vertical flip). Rotations do not apply to images.

#include <cstdint>
#include <map>

#include "geometryfunctor.h"
#include "ksprite.h"

// How far (in levels of 0 to 255, on every channel) a pixel's colour may lie
// from a material's and still be taken for a near copy of it.
constexpr int NEAR_COLOUR_LEVELS = 8;

class GeometryImage : public GeometryFunctor {
public:
    ksprite picture;         // the loaded picture (pixels only; never drawn)
    int32_t firstnodez = 0;  // range of z planes painted
    int32_t lastnodez = 0;
    // Pixels that lay over nodes of the grid, over all the copies painted:
    // an image that paints no node although some do names no material's
    // colour with any of them.
    int64_t pixelsovergrid = 0;
    // Of those, the pixels that match no material's colour but come within
    // NEAR_COLOUR_LEVELS of one, by material code, over all the copies
    // painted: a lossy format's or an editor's near colours, which paint
    // nothing since a pixel names a material only by its exact colour.
    std::map<int32_t, int64_t> nearpixels;

    bool Parse(FILE* file, const kstring& line, uint32_t wordcount,
               const kstring* words) override;
    void Paint(const kmatrix* parent) override;
    void Reach(const kmatrix* parent, paintbounds& bounds) const override;
};

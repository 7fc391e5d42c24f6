#pragma once
// image file [firstnodez [lastnodez]]: a picture whose pixel colours name
// materials (by their display colours), painted over a range of z planes.
// Pixel (i, j) lands on node (i, j) moved by the parent's translation; row 0
// of the file is y = 0 (no vertical flip). Rotations do not apply to images.

#include <cstdint>

#include "geometryfunctor.h"
#include "ksprite.h"

class GeometryImage : public GeometryFunctor {
public:
    ksprite picture;         // the loaded picture (pixels only; never drawn)
    int32_t firstnodez = 0;  // range of z planes painted
    int32_t lastnodez = 0;
    // Pixels that lay over nodes of the grid, over all the copies painted:
    // an image that paints no node although some do names no material's
    // colour with any of them.
    int64_t pixelsovergrid = 0;

    bool Parse(FILE* file, const kstring& line, uint32_t wordcount,
               const kstring* words) override;
    void Paint(const kmatrix* parent) override;
    void Reach(const kmatrix* parent, paintbounds& bounds) const override;
};

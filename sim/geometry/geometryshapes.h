#pragma once
// The solid shapes of the $$geometry section. Each keeps its points as
// homogeneous columns of a kmatrix (points w = 1, vectors w = 0), moves them
// by its parent's transform when painted and hands them to its rasteriser.

#include <cstdint>

#include "geometryfunctor.h"
#include "kmatrix.h"
#include "nodecode.h"

// parallelogram material [corner [edge1 [edge2 [edge3]]]]: a parallelepiped;
// with the material alone it covers the whole grid.
class GeometryParallelogram : public GeometryFunctor {
public:
    kmatrix points;  // 4 x 4: edge1, edge2, edge3 (w = 0), corner (w = 1)
    int32_t materialcode = NODECODE_VOID;

    bool Parse(FILE* file, const kstring& line, uint32_t wordcount,
               const kstring* words) override;
    void Paint(const kmatrix* parent) override;
    void Reach(const kmatrix* parent, paintbounds& bounds) const override;
};

// cylinder material start end radius
class GeometryCylinder : public GeometryFunctor {
public:
    kmatrix points;  // 4 x 2: start and end of the axis (w = 1)
    float radius = 0.0f;
    int32_t materialcode = NODECODE_VOID;

    bool Parse(FILE* file, const kstring& line, uint32_t wordcount,
               const kstring* words) override;
    void Paint(const kmatrix* parent) override;
    void Reach(const kmatrix* parent, paintbounds& bounds) const override;
};

// cone material tip base radius [beginning]
class GeometryCone : public GeometryFunctor {
public:
    kmatrix points;  // 4 x 2: tip and base centre (w = 1)
    float radius = 0.0f;
    float beginning = 0.0f;  // distance from the tip where painting starts
    int32_t materialcode = NODECODE_VOID;

    bool Parse(FILE* file, const kstring& line, uint32_t wordcount,
               const kstring* words) override;
    void Paint(const kmatrix* parent) override;
    void Reach(const kmatrix* parent, paintbounds& bounds) const override;
};

// sphere material centre radius
class GeometrySphere : public GeometryFunctor {
public:
    kmatrix points;  // 4 x 1: the centre (w = 1)
    float radius = 0.0f;
    int32_t materialcode = NODECODE_VOID;

    bool Parse(FILE* file, const kstring& line, uint32_t wordcount,
               const kstring* words) override;
    void Paint(const kmatrix* parent) override;
    void Reach(const kmatrix* parent, paintbounds& bounds) const override;
};

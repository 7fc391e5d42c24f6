#pragma once
// Base of every object of the $$geometry section: shapes and the grouping
// objects (entities, arrays, rotations). An object reads its parameters from
// its line, and paints its material codes into the grid of the compilation in
// progress under the transform of its parent.

#include <cstdint>
#include <cstdio>

#include "kstring.h"

class kmatrix;
struct paintbounds;

// Where an object was written: its line and the file offset where that line
// starts (-1 for the section's root and for objects made without a file).
struct sourceline {
    kstring text;
    int64_t offset = -1;
};

class GeometryFunctor {
public:
    GeometryFunctor() = default;
    GeometryFunctor(const GeometryFunctor&) = delete;
    GeometryFunctor& operator=(const GeometryFunctor&) = delete;
    // Objects are destroyed through a GeometryFunctor pointer.
    virtual ~GeometryFunctor() = default;

    // Set by the body that reads the object; named when painting runs over
    // its budget (paintwork.h).
    sourceline source;

    // Nodes of the grid written by this shape's own painting, over all its
    // copies: a shape that paints none lies wholly off the grid (an image, or
    // names no material's colour). -1 for the objects that are not checked
    // (groups, shapes that paint nothing by their own parameters, already
    // reported).
    int64_t nodespainted = -1;

    // Reads the object's parameters from the words of its line; grouping
    // objects go on reading their body lines from the file. The base object
    // reads nothing and answers true.
    virtual bool Parse(FILE* file, const kstring& line, uint32_t wordcount, const kstring* words);

    // Writes the object's material codes into the node planes of the grid of
    // currentcompiler. parent is the accumulated transform of the enclosing
    // bodies (4 x 4, acting on column vectors), or null for none (identity).
    // The base object paints nothing.
    virtual void Paint(const kmatrix* parent);

    // Adds to `bounds` the space that Paint with this parent may write (a
    // conservative box). The base object paints nothing and adds nothing.
    virtual void Reach(const kmatrix* parent, paintbounds& bounds) const;
};

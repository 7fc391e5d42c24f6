#pragma once
// Rendering of one z plane of the grid into the pixels of a picture: the live
// view, the image measurements and the material maps.
#include <cstdint>

#include "fieldcolours.h"
#include "kimage.h"
#include "planepictures.h"
#include "simgrid.h"
#include "simmodeldata.h"
#include "vectorcolours.h"

struct simcompiler;

// Renders a rectangle of plane z in draw mode `mode` (1 to 7, fieldcolours.h):
// pixel row r, column c shows node (firstx + c, firsty + rows - 1 - r), so the
// top row shows the rectangle's highest y. A negative column count stands for
// nnodesx - firstx, a negative row count for nnodesy - firsty. An unknown mode
// writes nothing. Rows and columns beyond the target picture, and nodes
// outside the grid, are neither read nor written.
template <vectorcolours V>
void DrawPlane(uint8_t mode, int32_t rows, const simgrid& grid, int32_t z, kimage& target,
               int32_t firstx, int32_t firsty, int32_t columns);

// The same with the model's vector variant, chosen once per picture.
void DrawPlane(uint8_t mode, int32_t rows, const simmodeldata& model, int32_t z, kimage& target,
               int32_t firstx, int32_t firsty, int32_t columns);

// Material map of plane z: pixel row nnodesy - 1 - y, column x holds the
// material colour of node (x, y, z). The target must be nnodesx x nnodesy.
void DrawMaterialMap(const simgrid& grid, const simcompiler& compiler, int32_t z, kimage& target);

// Writes one material map per plane as outputbase + "_materials_" + z + ".bmp".
// Answers how many files were written; each one that was not is added to
// model.unwritten.
int32_t WriteMaterialMaps(simmodeldata& model, const simcompiler& compiler);

// The material map of plane `z`: "BASE_materials_Z.bmp".
kstring MaterialMapName(const kstring& base, int32_t z);

#pragma once
// Sampling and writing of the measurement records while a run steps.
//
// Each step, the run driver writes the E side of the due records while the
// workers compute the H half step (E is then stable), and the H side while
// they compute the E half step (H is then stable). Image measurements read
// both fields, so they are written when no half step runs.
//
// Output formats, per written step:
//   mean         text "%Lg %Lg %Lg %Lg " (time, mean E) then "%Lg %Lg %Lg\n" (mean H)
//   meansquare   text "%Lg %Lg " (time, mean |E|^2) then "%Lg\n" (mean |H|^2)
//   dump         text "%Lg\n" (time), "%Lg %Lg %Lg " per point of E, "\n", the same for H
//   binary_dump  f32 time, 3 f32 of E per point, then 3 f32 of H per point
//   whole grid   f32 time, every E plane, then every H plane (nnodesx * nnodesy * 3 f32 each)
//   image        a BMP of the zone's quantity named measurename + step + ".bmp"
#include <cstdint>

#include "kimage.h"
#include "simgrid.h"
#include "simmeasure.h"
#include "simmodeldata.h"
#include "vect3r.h"

// Field at a node from its staggered neighbours; an index of -1 wraps to the
// last node of its axis. The 2D builds use the node itself as its z neighbour.
vect3r ElectricFieldAtNode(const simgrid& grid, int32_t x, int32_t y, int32_t z);
vect3r MagneticFieldAtNode(const simgrid& grid, int32_t x, int32_t y, int32_t z);

// The E-side part of one written step of a record (nothing for images).
void WriteEMeasurements(simmeasure& measure, const simgrid& grid);
// The H-side part of one written step of a record; for an image measurement
// the image, a picture that cannot be written being added to model.unwritten.
// A record whose file failed a write is written no more.
void WriteHMeasurements(simmeasure& measure, const simgrid& grid, simmodeldata& model);

// Renders an image measurement's zone of the model's grid into a new picture
// of the zone's size; null when the record is no image or the grid has no fields.
kimage* RenderMeasureImage(const simmeasure& measure, const simmodeldata& model);

// The part of a plane an image measurement shows: `columns` nodes from x0
// and `rows` nodes from y0 in plane z; the picture's top row is the highest
// y. False when the record is no image or the zone is too large for a picture.
struct imagezone {
  int32_t x0 = 0, y0 = 0, z = 0, columns = 0, rows = 0;
};
bool MeasureImageZone(const simmeasure& measure, const simgrid& grid, imagezone& zone);

// The file of an image measurement at a step: measurename + step + ".bmp".
kstring MeasureImageName(const simmeasure& measure, int32_t step);

// ---- the run driver's entry points -------------------------------------------
// The measurement files are held by the compiler (measurements section)
// and emptied by the run driver before the first step.

// True when the record writes at this step: step is a multiple of its period.
bool MeasureDue(const simmeasure& measure, int32_t step);

// E side of every due record except images, in record order, at grid.step.
// Call while the H half step runs.
void WriteStepEMeasurements(simmodeldata& model);
// H side of every due record except images. Call while the E half step runs.
void WriteStepHMeasurements(simmodeldata& model);
// Images of every due image record, at grid.step. Call while no half step
// runs (after the E half step's wait), so that E and H are both whole.
void WriteStepImages(simmodeldata& model);

// Empties the measurement files that the compilation held (heldfiles.h):
// called once the run has everything it needs, before its first step. A
// file that cannot be emptied is added to model.unwritten.
void EmptyMeasureFiles(simmodeldata& model);
// Pushes buffered output to the files (pause).
void FlushMeasureFiles(simmodeldata& model);
// Closes every open measurement file and forgets it (end of a run); a file
// still held, never emptied, is left as it was. Answers
// the number of files whose data could not all be written (full disk...),
// which are also added to model.unwritten with the cause; each of them has
// been cut back to its last whole record or line.
int32_t CloseMeasureFiles(simmodeldata& model);

#pragma once
// Colour scales: control points spread evenly from colourmin to colourmax.
#include "colourpoint.h"
#include "kstring.h"
#include "simcompiler.h"
#include "simgrid.h"

// Fills the grid's colour points from a colour-scale file (a file that holds
// no control point gives none), or with the default scale (black, red,
// white) when the name is empty or the file cannot be opened. Always true.
bool ReadColourScale(simcompiler& compiler, const kstring& name);

// Replaces the grid's colour points by the default scale.
void SetDefaultColourScale(simgrid& grid);

// Colour of a scalar value on the grid's scale. Below colourmin: the first
// point; from colourmax up: the last; between: the blend of the two nearest
// points. Safe for every scale: no points uses the default scale, one point is
// that colour everywhere, equal bounds and NaN never divide or index out of range.
colourpoint ColourScaleLookup(const simgrid& grid, float value);

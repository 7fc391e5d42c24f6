#pragma once
// Colour scales: control points spread evenly from colourmin to colourmax.
#include "colourpoint.h"
#include "colourscalelookup.h"
#include "kstring.h"
#include "simcompiler.h"
#include "simgrid.h"

// Fills the grid's colour points from a colour-scale file (a file that holds
// no control point gives none), or with the default scale (black, red,
// white) when the name is empty or the file cannot be opened. Always true.
bool ReadColourScale(simcompiler& compiler, const kstring& name);

// Replaces the grid's colour points by the default scale.
void SetDefaultColourScale(simgrid& grid);

// ColourScaleLookup (colourscalelookup.h) reads the points.

#pragma once
// Colour scales: control points spread evenly from colourmin to colourmax.
#include "colourpoint.h"
#include "colourscalelookup.h"
#include "kstring.h"
#include "simcompiler.h"
#include "simgrid.h"

// Fills the grid's colour points from a colour-scale file, or with the default
// scale (black, red, white) when the name is empty, the file cannot be opened
// or it holds no control point. Always true.
bool ReadColourScale(simcompiler& compiler, const kstring& name);

// Replaces the grid's colour points by the default scale.
void SetDefaultColourScale(simgrid& grid);

// ColourScaleLookup (colourscalelookup.h) reads the points.

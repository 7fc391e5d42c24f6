#pragma once
// The size limit of the plane pictures: the measurements section refuses
// image measurements beyond it, and the live view and the writers skip them.
#include "simgrid.h"

// True when pictures of the grid's planes fit an image (at most 65535 pixels
// along x and along y).
bool PlanePicturesFit(const simgrid& grid);

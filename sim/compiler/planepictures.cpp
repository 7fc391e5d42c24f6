/*
 * Decides whether pictures of the grid's x-y planes fit an image.
 */
#include "planepictures.h"

bool PlanePicturesFit(const simgrid& grid) {
  // An empty axis (zero nodes) fails too, not only an oversized one.
  return grid.nnodesx > 0 && grid.nnodesy > 0 && grid.nnodesx <= 0xFFFF && grid.nnodesy <= 0xFFFF;
}

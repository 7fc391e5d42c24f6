/*
 * Paints one z plane of the grid into a picture, one colour per node, and writes a material map of
 * every plane as a BMP. DrawPlane fills in default counts, and ClipWindow narrows the request to
 * the part inside both grid and picture. DrawNodes then colours that window through the function
 * of the chosen draw mode. The untemplated DrawPlane picks the model's vector variant and forwards
 * to one of two instantiations.
 */
#include "fieldrender.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "kimagefile.h"
#include "picturefiles.h"
#include "kstring.h"
#include "materials.h"
#include "nodecode.h"
#include "simcompiler.h"

namespace {

// The part of a requested rectangle that lies both in the grid and in the
// picture, in picture rows and columns.
struct drawwindow {
  int32_t row0 = 0, row1 = 0;  // pixel rows row0 .. row1 - 1
  int32_t col0 = 0, col1 = 0;  // pixel columns col0 .. col1 - 1
};

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Worked example: nnodesx 10, firstx -3, columns 20 and width 15 give c0 3, c1 13 and cend 15, so
// columns 3 to 12 show x 0 to 9. With nnodesy 4, firsty 2, rows 5 and height 5, top is 6, so rows
// 3 and 4 show y 3 and 2.
drawwindow ClipWindow(const simgrid& grid, const kimage& target, int32_t rows, int32_t firstx,
                      int32_t firsty, int32_t columns) {
  drawwindow w;
  // Column c shows x = firstx + c: keep 0 <= x < nnodesx and c < columns, width.
  const int64_t c0 = -static_cast<int64_t>(firstx);
  const int64_t c1 = static_cast<int64_t>(grid.nnodesx) - firstx;
  const int64_t cend = columns < target.width ? columns : target.width;
  w.col0 = static_cast<int32_t>(Clamp64(c0, 0, cend));
  // Clamping col1 from below at col0 keeps the range ordered, so a request wholly left or right of
  // the grid gives an empty window rather than a reversed one.
  w.col1 = static_cast<int32_t>(Clamp64(c1, w.col0, cend));
  // Row r shows y = firsty + rows - 1 - r: keep 0 <= y < nnodesy and r < rows, height.
  const int64_t top = static_cast<int64_t>(firsty) + rows - 1;  // y of row 0
  const int64_t rend = rows < target.height ? rows : target.height;
  // row0 is the first row whose y is at most nnodesy - 1, and row1 is the row just past y = 0.
  w.row0 = static_cast<int32_t>(Clamp64(top - (grid.nnodesy - 1), 0, rend));
  w.row1 = static_cast<int32_t>(Clamp64(top + 1, w.row0, rend));
  return w;
}

// Reads each node's record and its E and H triples at the same NodeEntry index, three floats per
// entry. Nothing here checks bounds; it relies on the window from ClipWindow.
template <typename colourfunction>
void DrawNodes(const simgrid& grid, int32_t z, kimage& target, int32_t rows, int32_t firstx,
               int32_t firsty, const drawwindow& w, colourfunction colour) {
  const gridnode* nodes = grid.nodes[z];
  const float* eplane = grid.efield[z];
  const float* hplane = grid.hfield[z];
  for (int32_t r = w.row0; r < w.row1; ++r) {
    const int32_t y = static_cast<int32_t>(static_cast<int64_t>(firsty) + rows - 1 - r);
    uint32_t* out = target.pixels + static_cast<size_t>(r) * target.width;
    for (int32_t c = w.col0; c < w.col1; ++c) {
      const int64_t entry = NodeEntry(grid, firstx + c, y);
      out[c] = colour(nodes[entry], eplane + 3 * entry, hplane + 3 * entry);
    }
  }
}

}  // namespace

template <vectorcolours V>
void DrawPlane(uint8_t mode, int32_t rows, const simgrid& grid, int32_t z, kimage& target,
               int32_t firstx, int32_t firsty, int32_t columns) {
  // Missing pixels or grid arrays, or a plane outside 0 .. nnodesz - 1, draw nothing.
  if (!target.pixels || !grid.nodes || !grid.efield || !grid.hfield) return;
  if (z < 0 || z >= grid.nnodesz) return;
  // For example, nnodesx 50 and firstx 10 give 40 columns. A firstx at or past nnodesx gives 0,
  // and the call returns below.
  if (columns < 0) columns = static_cast<int32_t>(Clamp64(static_cast<int64_t>(grid.nnodesx) - firstx, 0, INT32_MAX));
  if (rows < 0) rows = static_cast<int32_t>(Clamp64(static_cast<int64_t>(grid.nnodesy) - firsty, 0, INT32_MAX));
  if (columns <= 0 || rows <= 0) return;
  const drawwindow w = ClipWindow(grid, target, rows, firstx, firsty, columns);
  if (w.row0 >= w.row1 || w.col0 >= w.col1) return;
  const simgrid& g = grid;
  // Each mode has its own DrawNodes instantiation, so the mode is chosen once per picture, not per
  // pixel.
  switch (mode) {
    case DRAW_EMENERGY:
      DrawNodes(g, z, target, rows, firstx, firsty, w,
                [&g](const gridnode& n, const float* e, const float* h) { return EMEnergyColour(n, e, h, g); });
      break;
    case DRAW_EENERGY:
      DrawNodes(g, z, target, rows, firstx, firsty, w,
                [&g](const gridnode& n, const float* e, const float*) { return EEnergyColour(g, n, e); });
      break;
    case DRAW_MENERGY:
      DrawNodes(g, z, target, rows, firstx, firsty, w,
                [&g](const gridnode& n, const float*, const float* h) { return MEnergyColour(g, n, h); });
      break;
    case DRAW_EFIELD:
      DrawNodes(g, z, target, rows, firstx, firsty, w,
                [&g](const gridnode&, const float* e, const float*) { return EFieldColour<V>(g, e); });
      break;
    case DRAW_HFIELD:
      DrawNodes(g, z, target, rows, firstx, firsty, w,
                [&g](const gridnode&, const float*, const float* h) { return HFieldColour<V>(g, h); });
      break;
    case DRAW_PVECTOR:
      DrawNodes(g, z, target, rows, firstx, firsty, w,
                [&g](const gridnode&, const float* e, const float* h) { return PVectorColour<V>(g, e, h); });
      break;
    case DRAW_PVNORM:
      DrawNodes(g, z, target, rows, firstx, firsty, w,
                [&g](const gridnode&, const float* e, const float* h) { return PVNormColour(h, g, e); });
      break;
    default:
      break;
  }
}

// The template is defined only in this source, so these two instantiations are the only variants
// that other files can link to.
template void DrawPlane<vectorcolours::halved>(uint8_t, int32_t, const simgrid&, int32_t, kimage&, int32_t,
                                                 int32_t, int32_t);
template void DrawPlane<vectorcolours::clamped>(uint8_t, int32_t, const simgrid&, int32_t, kimage&, int32_t,
                                                  int32_t, int32_t);

void DrawPlane(uint8_t mode, int32_t rows, const simmodeldata& model, int32_t z, kimage& target,
               int32_t firstx, int32_t firsty, int32_t columns) {
  if (model.vectorvariant == vectorcolours::clamped)
    DrawPlane<vectorcolours::clamped>(mode, rows, model.grid, z, target, firstx, firsty, columns);
  else
    DrawPlane<vectorcolours::halved>(mode, rows, model.grid, z, target, firstx, firsty, columns);
}

void DrawMaterialMap(const simgrid& grid, const simcompiler& compiler, int32_t z, kimage& target) {
  if (!target.pixels || !grid.nodes || z < 0 || z >= grid.nnodesz) return;
  // Only a picture of exactly the grid's plane size is drawn; a picture of any other size is left
  // untouched.
  if (target.width != grid.nnodesx || target.height != grid.nnodesy) return;
  const gridnode* nodes = grid.nodes[z];
  for (int32_t y = 0; y < grid.nnodesy; ++y)
    for (int32_t x = 0; x < grid.nnodesx; ++x)
      ImagePixel(target, x, grid.nnodesy - 1 - y) = MaterialColour(nodes[NodeEntry(grid, x, y)].nodecode, compiler);
}

kstring MaterialMapName(const kstring& base, int32_t z) {
  kstring name;
  // With base "run" and z 2 the name is "run_materials_2.bmp".
  name.Format("%s_materials_%ld.bmp", base.length + 40, base.data, static_cast<long>(z));
  return name;
}

int32_t WriteMaterialMaps(simmodeldata& model, const simcompiler& compiler) {
  const simgrid& grid = model.grid;
  // Returns 0, with nothing written, when the planes do not fit a picture or the grid has no
  // nodes.
  if (!PlanePicturesFit(grid) || !grid.nodes) return 0;
  // One picture serves every plane: each pass redraws all of it before it is written, and it is
  // freed once after the loop.
  kimage* map = NewImage(static_cast<uint16_t>(grid.nnodesx), static_cast<uint16_t>(grid.nnodesy));
  int32_t written = 0;
  for (int32_t z = 0; z < grid.nnodesz; ++z) {
    DrawMaterialMap(grid, compiler, z, *map);
    const kstring name = MaterialMapName(model.outputbase, z);
    // A plane that fails is only left out of the count, and the loop goes on with the next plane.
    if (WriteRunPicture(model, *map, name)) ++written;
  }
  FreeImage(map);
  return written;
}

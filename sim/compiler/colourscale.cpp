#include "colourscale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "compilerlines.h"
#include "readablefile.h"
#include "readfilenotes.h"
#include "valueio.h"

namespace {

const colourpoint DEFAULT_SCALE[3] = {DefaultScalePoint(0), DefaultScalePoint(1), DefaultScalePoint(2)};

void StorePoints(simgrid& grid, const colourpoint* points, int32_t count) {
  std::free(grid.colourpoints);
  grid.colourpoints = nullptr;
  grid.ncolourpoints = 0;
  if (count <= 0) return;  // no points: the look-up uses the default scale
  grid.colourpoints = static_cast<colourpoint*>(std::malloc(sizeof(colourpoint) * count));
  if (!grid.colourpoints) throw std::bad_alloc();
  for (int32_t i = 0; i < count; ++i) grid.colourpoints[i] = points[i];
  grid.ncolourpoints = count;
}

// Control points of a colour-scale file, in file order.
std::vector<colourpoint> ReadControlPoints(FILE* file) {
  std::vector<colourpoint> points;
  kstring line;
  while (ReadTextLine(file, line, SHORT_LINE_LIMIT)) {
    line.TrimLeft();
    if (line.length == 0) continue;
    const char first = line.data[0];
    if (first == '#' || first == '$' || first == '%') continue;
    const std::vector<kstring> words = kstring::Tokenize(line);
    if (words.size() < 3) continue;
    // Read quietly: these are not words of the description, whose misread
    // values warn naming their line.
    colourpoint p{0, 0, 0, 1};
    valueio::ScanReal(words[0], p.r);
    valueio::ScanReal(words[1], p.g);
    valueio::ScanReal(words[2], p.b);
    if (words.size() >= 4) valueio::ScanReal(words[3], p.a);
    points.push_back(p);
  }
  return points;
}

}  // namespace

void SetDefaultColourScale(simgrid& grid) { StorePoints(grid, DEFAULT_SCALE, 3); }

bool ReadColourScale(simcompiler& compiler, const kstring& name) {
  simgrid& grid = *compiler.grid;
  // A FIFO or a device in its place is refused (readablefile.h), as a file
  // that cannot be opened: the default scale, and the log says why.
  std::string why;
  bool notfound = true;
  FILE* file = name.length > 0 ? OpenReadableFile(name.data, "r", &why, &notfound) : nullptr;
  if (file) {
    const std::vector<colourpoint> points = ReadControlPoints(file);
    std::fclose(file);
    NoteReadFile(compiler, name, "colour scale");
    // A file without a single control point is still a file that was read:
    // its log line says so (0 points), and the look-up then draws with the
    // default scale (ColourScaleLookup).
    StorePoints(grid, points.data(), static_cast<int32_t>(points.size()));
    if (compiler.verbose)
      CompileLog(compiler, "Loaded %d control points from colorscale \"%s\" for use from %g to %g\n",
                 grid.ncolourpoints, name.data, grid.colourmin, grid.colourmax);
    return true;
  }
  SetDefaultColourScale(grid);
  if (compiler.verbose) {
    if (name.length > 0 && !notfound)
      CompileLog(compiler,
                 "Warning : impossible to load specified colorscale : \"%s\" (%s)\n\tSwitched to default "
                 "colorscale for use from %g to %g.\n",
                 name.data, why.c_str(), grid.colourmin, grid.colourmax);
    else if (name.length > 0)
      CompileLog(compiler,
                 "Warning : impossible to load specified colorscale : \"%s\"\n\tSwitched to default "
                 "colorscale for use from %g to %g.\n",
                 name.data, grid.colourmin, grid.colourmax);
    else
      CompileLog(compiler, "Automatically created colorscale for use from %g to %g.\n",
                 grid.colourmin, grid.colourmax);
  }
  return true;
}


#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "fieldrender.h"
#include "kimagefile.h"
#include "kstring.h"
#include "measurements.h"
#include "measurezone.h"
#include "nodefields.h"

// Binary measurement files hold little-endian f32, written straight from memory.
static_assert(std::endian::native == std::endian::little, "binary measurements assume a little-endian host");
static_assert(sizeof(float) == 4, "binary measurements hold 32-bit floats");

namespace {

// Calls visit(x, y, z) for every point of the zone whose node lies in the
// grid. Points are origin + kC dirC + kB dirB + kA dirA, with kA a running
// offset along each line that advances only past points in the grid: once a
// point of a line is outside, every further point of that line is the same
// point, so the line ends there.
template <typename visitor>
void WalkZone(const measurezone& zone, const simgrid& g, visitor visit) {
  const float* dA = zone.direction[0];
  const float* dB = zone.direction[1];
  const float* dC = zone.direction[2];
  for (int64_t kc = 0; static_cast<float>(kc) < zone.count[2]; ++kc) {
    const float fc = static_cast<float>(kc);
    for (int64_t kb = 0; static_cast<float>(kb) < zone.count[1]; ++kb) {
      const float fb = static_cast<float>(kb);
      const float base[3] = {zone.origin[0] + fc * dC[0] + fb * dB[0], zone.origin[1] + fc * dC[1] + fb * dB[1],
                             zone.origin[2] + fc * dC[2] + fb * dB[2]};
      float offset[3] = {0, 0, 0};
      for (int64_t ka = 0; static_cast<float>(ka) < zone.count[0]; ++ka) {
        const float px = base[0] + offset[0], py = base[1] + offset[1], pz = base[2] + offset[2];
        // Truncation toward zero: (-1, n) holds the coordinates of nodes 0 .. n-1.
        if (!(px > -1 && px < static_cast<float>(g.nnodesx) && py > -1 &&
              py < static_cast<float>(g.nnodesy) && pz > -1 && pz < static_cast<float>(g.nnodesz)))
          break;
        const int32_t x = static_cast<int32_t>(px), y = static_cast<int32_t>(py), z = static_cast<int32_t>(pz);
        // A coordinate just below n may round to n when converted: still outside.
        if (x >= g.nnodesx || y >= g.nnodesy || z >= g.nnodesz) break;
        visit(x, y, z);
        offset[0] += dA[0];
        offset[1] += dA[1];
        offset[2] += dA[2];
      }
    }
  }
}

// Text output gathered into blocks. Numbers are written as "%Lg" writes the
// float widened to long double: six significant digits, correctly rounded,
// which is exactly what to_chars gives for the same value as a double, at a
// fraction of printf's cost (a long dump writes thousands per step).
class textwriter {
 public:
  explicit textwriter(FILE* file) : file(file) {}
  ~textwriter() { Flush(); }
  textwriter(const textwriter&) = delete;
  textwriter& operator=(const textwriter&) = delete;
  // The number followed by one separator character.
  void Number(float v, char separator) {
    if (used + MAXNUMBER > BLOCK) Flush();
    const std::to_chars_result r =
        std::to_chars(block + used, block + BLOCK, static_cast<double>(v), std::chars_format::general, 6);
    used = static_cast<size_t>(r.ptr - block);
    block[used++] = separator;
  }
  void Char(char c) {
    if (used == BLOCK) Flush();
    block[used++] = c;
  }
  void Flush() {
    if (used) std::fwrite(block, 1, used, file);
    used = 0;
  }

 private:
  static constexpr size_t BLOCK = 4096;
  static constexpr size_t MAXNUMBER = 32;  // "-1.17549e-38" and the like, with room to spare
  FILE* file;
  char block[BLOCK];
  size_t used = 0;
};

// Binary output gathered into blocks, so a long zone costs few fwrite calls.
class floatwriter {
 public:
  explicit floatwriter(FILE* file) : file(file) {}
  ~floatwriter() { Flush(); }
  floatwriter(const floatwriter&) = delete;
  floatwriter& operator=(const floatwriter&) = delete;
  void Put(float v) {
    if (used == BLOCK) Flush();
    block[used++] = v;
  }
  void Flush() {
    if (used) std::fwrite(block, sizeof(float), used, file);
    used = 0;
  }

 private:
  static constexpr size_t BLOCK = 768;
  FILE* file;
  float block[BLOCK];
  size_t used = 0;
};

using fieldatnode = vect3r (*)(const simgrid&, int32_t, int32_t, int32_t);

void WriteWholePlanes(FILE* file, float* const* planes, const simgrid& g) {
  const size_t count = static_cast<size_t>(PlaneNodeCount(g)) * 3;
  for (int32_t z = 0; z < g.nnodesz; ++z) std::fwrite(planes[z], sizeof(float), count, file);
}

// The sampled part shared by both sides; `time` is written first on the E side.
void WriteZoneSide(simmeasure& m, const simgrid& g, fieldatnode field, bool eside) {
  FILE* file = m.outfile;
  const measurezone zone = ZoneOfMeasure(m);
  const float s = zone.scale;
  switch (m.typecode) {
    case MEASURE_MEAN: {
      float sum[3] = {0, 0, 0};
      WalkZone(zone, g, [&](int32_t x, int32_t y, int32_t z) {
        const vect3r v = field(g, x, y, z);
        sum[0] += s * v.x;
        sum[1] += s * v.y;
        sum[2] += s * v.z;
      });
      // E side "%Lg %Lg %Lg %Lg " (time and the mean), H side "%Lg %Lg %Lg\n".
      textwriter out(file);
      if (eside) out.Number(g.time, ' ');
      out.Number(sum[0], ' ');
      out.Number(sum[1], ' ');
      out.Number(sum[2], eside ? ' ' : '\n');
      break;
    }
    case MEASURE_MEANSQUARE: {
      float sum = 0;
      WalkZone(zone, g, [&](int32_t x, int32_t y, int32_t z) {
        const vect3r v = field(g, x, y, z);
        sum += s * (v.x * v.x + v.y * v.y + v.z * v.z);
      });
      // E side "%Lg %Lg " (time and the mean), H side "%Lg\n".
      textwriter out(file);
      if (eside) out.Number(g.time, ' ');
      out.Number(sum, eside ? ' ' : '\n');
      break;
    }
    case MEASURE_DUMP: {
      // E side "%Lg\n" (time) first; then "%Lg %Lg %Lg " per point and "\n".
      textwriter out(file);
      if (eside) out.Number(g.time, '\n');
      WalkZone(zone, g, [&](int32_t x, int32_t y, int32_t z) {
        const vect3r v = field(g, x, y, z);
        out.Number(v.x, ' ');
        out.Number(v.y, ' ');
        out.Number(v.z, ' ');
      });
      out.Char('\n');
      break;
    }
    case MEASURE_BINARY_DUMP: {
      floatwriter out(file);
      if (eside) out.Put(g.time);
      WalkZone(zone, g, [&](int32_t x, int32_t y, int32_t z) {
        const vect3r v = field(g, x, y, z);
        out.Put(v.x);
        out.Put(v.y);
        out.Put(v.z);
      });
      break;
    }
    case MEASURE_FULL_BINARY_DUMP:
      if (eside) std::fwrite(&g.time, sizeof(float), 1, file);
      WriteWholePlanes(file, eside ? g.efield : g.hfield, g);
      break;
    default:
      break;
  }
}

bool FieldsReady(const simgrid& g) { return g.efield && g.hfield && g.nnodesx > 0 && g.nnodesy > 0 && g.nnodesz > 0; }

// A file that failed a write (a full disk) takes no more: it keeps the
// steps before the failure and never a gap, and it is named at its close.
bool Writable(const simmeasure& measure) { return measure.outfile && !std::ferror(measure.outfile); }

}  // namespace

vect3r ElectricFieldAtNode(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  const nodefield f = ElectricAtNode(g, x, y, z);
  return {f.x, f.y, f.z};
}

vect3r MagneticFieldAtNode(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  const nodefield f = MagneticAtNode(g, x, y, z);
  return {f.x, f.y, f.z};
}

void WriteEMeasurements(simmeasure& measure, const simgrid& grid) {
  if (!Writable(measure) || !FieldsReady(grid)) return;
  WriteZoneSide(measure, grid, ElectricFieldAtNode, true);
}

bool MeasureImageZone(const simmeasure& measure, const simgrid& g, imagezone& zone) {
  if (measure.typecode != MEASURE_IMAGE) return false;
  const vect3r o = MeasureVector(measure.origin);
  const vect3r a = MeasureVector(measure.axis1);
  // The compiler keeps the zone inside the grid; a hand-made record is held
  // there too, so no size can exceed the plane.
  const auto whole = [](float v, int32_t n) -> int32_t {
    if (!(v > 0)) return 0;
    if (v >= static_cast<float>(n - 1)) return n - 1;
    return static_cast<int32_t>(std::floor(v));
  };
  zone.x0 = whole(o.x, g.nnodesx);
  zone.y0 = whole(o.y, g.nnodesy);
  zone.z = whole(o.z, g.nnodesz);
  zone.columns = whole(a.x, g.nnodesx - zone.x0) + 1;
  zone.rows = whole(a.y, g.nnodesy - zone.y0) + 1;
  return zone.columns <= 0xFFFF && zone.rows <= 0xFFFF;
}

kstring MeasureImageName(const simmeasure& measure, int32_t step) {
  kstring name;
  name.Format("%s%d.bmp", measure.measurename.length + 16, measure.measurename.data, static_cast<int>(step));
  return name;
}

kimage* RenderMeasureImage(const simmeasure& measure, const simmodeldata& model) {
  const simgrid& g = model.grid;
  imagezone zone;
  if (!FieldsReady(g) || !g.nodes || !MeasureImageZone(measure, g, zone)) return nullptr;
  kimage* image = NewImage(static_cast<uint16_t>(zone.columns), static_cast<uint16_t>(zone.rows));
  DrawPlane(measure.quantity, zone.rows, model, zone.z, *image, zone.x0, zone.y0, zone.columns);
  return image;
}

void WriteHMeasurements(simmeasure& measure, const simgrid& grid, simmodeldata& model) {
  if (measure.typecode == MEASURE_IMAGE) {
    kimage* image = RenderMeasureImage(measure, model);
    if (!image) return;
    const kstring name = MeasureImageName(measure, grid.step);
    if (!SaveImageBmp(*image, name.data)) model.unwritten.Add(name);
    FreeImage(image);
    return;
  }
  if (!Writable(measure) || !FieldsReady(grid)) return;
  WriteZoneSide(measure, grid, MagneticFieldAtNode, false);
}

bool MeasureDue(const simmeasure& measure, int32_t step) {
  return measure.period > 0 && step % measure.period == 0;
}

void WriteStepEMeasurements(simmodeldata& model) {
  for (int32_t i = 0; i < model.nmeasures; ++i) {
    simmeasure& m = model.measures[i];
    if (m.typecode != MEASURE_IMAGE && MeasureDue(m, model.grid.step)) WriteEMeasurements(m, model.grid);
  }
}

void WriteStepHMeasurements(simmodeldata& model) {
  for (int32_t i = 0; i < model.nmeasures; ++i) {
    simmeasure& m = model.measures[i];
    if (m.typecode != MEASURE_IMAGE && MeasureDue(m, model.grid.step)) WriteHMeasurements(m, model.grid, model);
  }
}

void WriteStepImages(simmodeldata& model) {
  for (int32_t i = 0; i < model.nmeasures; ++i) {
    simmeasure& m = model.measures[i];
    if (m.typecode == MEASURE_IMAGE && MeasureDue(m, model.grid.step)) WriteHMeasurements(m, model.grid, model);
  }
}

void FlushMeasureFiles(simmodeldata& model) {
  for (int32_t i = 0; i < model.nmeasures; ++i)
    if (model.measures[i].outfile) std::fflush(model.measures[i].outfile);
}

int32_t CloseMeasureFiles(simmodeldata& model) {
  int32_t failed = 0;
  for (int32_t i = 0; i < model.nmeasures; ++i) {
    FILE*& file = model.measures[i].outfile;
    if (!file) continue;
    const bool error = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || error) {
      ++failed;
      model.unwritten.Add(model.measures[i].filename);
    }
    file = nullptr;
  }
  return failed;
}

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fieldrender.h"
#include "heldfiles.h"
#include "kimagefile.h"
#include "picturefiles.h"
#include "kstring.h"
#include "measurements.h"
#include "measurezone.h"
#include "nodefields.h"
#include "wholeends.h"
#include "zonesums.h"

// Binary measurement files hold little-endian f32, written straight from memory.
static_assert(std::endian::native == std::endian::little, "binary measurements assume a little-endian host");
static_assert(sizeof(float) == 4, "binary measurements hold 32-bit floats");

namespace {

// Adds each point of a line into the sums of its group along the row of
// groups being summed (three floats a group).
template <bool Electric, bool Square>
struct rowgroupvisitor {
  const simgrid& g;
  float factor;
  int64_t width;
  float* sums;
  void operator()(int64_t k1, int32_t x, int32_t y, int32_t z) {
    AddZonePoint<Electric, Square>(g, x, y, z, factor, sums + 3 * (k1 / width));
  }
};

// The sums of a mean (three components) or meansquare (total[0]) zone, in
// the groups and the order of the device (zonesums.h). Each line is walked
// once, its points going into the groups of the current row of groups.
template <bool Electric, bool Square>
void SumZoneInGroups(const simgrid& g, const zoneaxes& zone, float factor, float total[3]) {
  const int64_t width = GroupWidth(zone), height = GroupHeight(zone);
  const int64_t across = (zone.count[0] + width - 1) / width;
  std::vector<float> groups(static_cast<size_t>(3 * across));
  for (int64_t k3 = 0; k3 < zone.count[2]; ++k3)
    for (int64_t first = 0; first < zone.count[1]; first += height) {
      std::fill(groups.begin(), groups.end(), 0.0f);
      rowgroupvisitor<Electric, Square> visit{g, factor, width, groups.data()};
      for (int64_t k2 = first; k2 < first + height && k2 < zone.count[1]; ++k2)
        WalkLine(g, zone, k2, k3, 0, zone.count[0], visit);
      for (int64_t i = 0; i < across; ++i)
        for (int c = 0; c < 3; ++c) total[c] += groups[static_cast<size_t>(3 * i + c)];
    }
}

template <bool Square>
void SumZoneSide(const simgrid& g, const zoneaxes& zone, float factor, bool eside, float total[3]) {
  if (eside)
    SumZoneInGroups<true, Square>(g, zone, factor, total);
  else
    SumZoneInGroups<false, Square>(g, zone, factor, total);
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
  const float s = ZoneOfMeasure(m).scale;
  const zoneaxes zone = ZoneAxesOfMeasure(m);
  switch (m.typecode) {
    case MEASURE_MEAN: {
      float sum[3] = {0, 0, 0};
      SumZoneSide<false>(g, zone, s, eside, sum);
      // E side "%Lg %Lg %Lg %Lg " (time and the mean), H side "%Lg %Lg %Lg\n".
      textwriter out(file);
      if (eside) out.Number(g.time, ' ');
      out.Number(sum[0], ' ');
      out.Number(sum[1], ' ');
      out.Number(sum[2], eside ? ' ' : '\n');
      break;
    }
    case MEASURE_MEANSQUARE: {
      float sum[3] = {0, 0, 0};
      SumZoneSide<true>(g, zone, s, eside, sum);
      // E side "%Lg %Lg " (time and the mean), H side "%Lg\n".
      textwriter out(file);
      if (eside) out.Number(g.time, ' ');
      out.Number(sum[0], eside ? ' ' : '\n');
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

// A file that failed a write (a full disk) takes no more: it is cut back
// to the whole records before the failure, never keeps a gap, and it is
// named with the cause at its close.
bool Writable(const simmeasure& measure) { return measure.outfile && !std::ferror(measure.outfile); }

// One side of a record, its failure noted with its cause; the H side ends
// the record.
void WriteSide(simmeasure& measure, const simgrid& grid, fieldatnode field, bool eside) {
  const filewrites writing;
  errno = 0;
  WriteZoneSide(measure, grid, field, eside);
  measure.records.CheckWrites(measure.outfile, errno);
  if (!eside) measure.records.RecordEnded(measure.outfile);
}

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
  WriteSide(measure, grid, ElectricFieldAtNode, true);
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
    WriteRunPicture(model, *image, name);
    FreeImage(image);
    return;
  }
  if (!Writable(measure) || !FieldsReady(grid)) return;
  WriteSide(measure, grid, MagneticFieldAtNode, false);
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
  const filewrites writing;
  for (int32_t i = 0; i < model.nmeasures; ++i)
    if (model.measures[i].outfile) model.measures[i].records.FlushOrCutBack(model.measures[i].outfile);
}

void EmptyMeasureFiles(simmodeldata& model) {
  for (int32_t i = 0; i < model.nmeasures; ++i) {
    simmeasure& m = model.measures[i];
    if (!m.outfile || !m.held) continue;
    m.held = false;
    const filewrites writing;
    if (!EmptyHeldFile(m.outfile)) model.unwritten.Add(m.filename, errno);
    m.records.Track(m.outfile);
  }
}

int32_t CloseMeasureFiles(simmodeldata& model) {
  int32_t failed = 0;
  for (int32_t i = 0; i < model.nmeasures; ++i) {
    simmeasure& m = model.measures[i];
    if (!m.outfile) continue;
    if (m.held) {  // the run never reached its steps: the file stays as it was
      ReleaseHeldFile(m.outfile, m.filename, m.created);
      m.outfile = nullptr;
      m.held = false;
      continue;
    }
    // The last writes go out (or the file is cut back) before the close.
    const filewrites writing;
    int cause = m.records.FlushOrCutBack(m.outfile);
    m.records.Untrack();
    errno = 0;
    if (std::fclose(m.outfile) != 0 && cause == 0) cause = errno != 0 ? errno : EIO;
    m.outfile = nullptr;
    if (cause != 0) {
      ++failed;
      model.unwritten.Add(m.filename, cause);
    }
  }
  return failed;
}

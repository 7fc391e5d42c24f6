// The $$measurements section: one "measure" line per measurement record,
//   measure name [type] [period] [origin] [vector1] [vector2] [vector3]
// The section runs to the end of the file; lines beginning with '$' are skipped.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "compilerlines.h"
#include "diagnosticlines.h"
#include "drawmodes.h"
#include "heldfiles.h"
#include "keywordtypos.h"
#include "linesinplace.h"
#include "gridpoint.h"
#include "planepictures.h"
#include "measurementssection.h"
#include "measurezone.h"
#include "simcompiler.h"
#include "simmeasure.h"

namespace {

struct typeword {
  const char* word;
  uint8_t code;
  const char* logname;
  int32_t multiplier;  // bytes-per-frame factor of the echo (negative: per point)
};

constexpr typeword TYPE_WORDS[] = {
    {"binary_dump", MEASURE_BINARY_DUMP, "binary dump", -6},
    {"dump", MEASURE_DUMP, "dump", -6},
    {"mean", MEASURE_MEAN, "mean", 6},
    {"meansquare", MEASURE_MEANSQUARE, "mean of squares", 2},
};

const char* const QUANTITY_NAMES[8] = {"",        "electromagnetic energy", "electric energy",
                                       "magnetic energy", "E field", "H field",
                                       "Poynting vector", "Poynting vector norm"};

// A "measure" line of at least two words: the lines that make records.
bool IsMeasureLine(simcompiler& c) { return c.wordcount >= 2 && KeywordIs(c, "measure"); }

bool Contains(const kstring& word, const char* text) { return LineContains(word, text); }

vect3r ReadVector(const kstring& word) {
  vect3r v;
  ScanVector(v, word);
  return v;
}

kstring Text(const kmatrix& m) { return Vect3rToText(MeasureVector(m)); }

// What an image series' file names start with: the description's folder,
// or in a batch the output base and "_", so that the runs of a batch do not
// replace each other's pictures.
kstring ImagePrefix(const simcompiler& c) {
  if (c.batchnumber < 0) return c.folder;
  return kstring::Concat(c.model->outputbase, kstring("_"));
}

// The name as the line gave it (an image record keeps its prefix in front).
kstring GivenName(const simmeasure& m, const simcompiler& c) {
  if (m.typecode == MEASURE_IMAGE) return kstring::Substring(m.measurename, ImagePrefix(c).length);
  return m.measurename;
}

bool NameTaken(const simcompiler& c, const kstring& name) {
  for (int32_t i = 0; i + 1 < c.nextmeasure; ++i)
    if (kstring::Equals(GivenName(c.model->measures[i], c), name)) return true;
  return false;
}

// Steps a run makes: one for each whole c >= 0 with c x tpitch <= finaltime
// in single precision, as the run driver counts them (steps 1, 2, ...).
int64_t StepsOfRun(const simgrid& g) {
  if (!(g.tpitch > 0) || !(g.finaltime >= 0)) return 1;
  const double estimate = std::floor(static_cast<double>(g.finaltime) / static_cast<double>(g.tpitch));
  int64_t last = estimate > 4e18 ? INT64_MAX / 2 : static_cast<int64_t>(estimate);
  for (int i = 0; i < 4 && last > 0 && static_cast<float>(last) * g.tpitch > g.finaltime; ++i) --last;
  for (int i = 0; i < 4 && static_cast<float>(last + 1) * g.tpitch <= g.finaltime; ++i) ++last;
  return last + 1;
}

// Words 4 on: the period, which must be a whole number of steps of at least 1.
bool ReadPeriod(simcompiler& c, simmeasure& m) {
  if (c.wordcount >= 4) ScanInt(c.words[3], m.period);
  if (m.period >= 1) {
    // A measurement is written at the steps that are multiples of its period.
    const int64_t steps = StepsOfRun(*c.grid);
    if (m.period > steps)
      CompileLog(c,
                 "warning : measurement \"%s\" has period %d, longer than the run of %lld steps : it is written at "
                 "the steps that are multiples of its period, so never%s\n",
                 c.words[1].data, m.period, static_cast<long long>(steps),
                 m.typecode == MEASURE_IMAGE ? " : no picture is made" : " : its file stays empty");
    return true;
  }
  CompileLog(c, "error : measurement \"%s\" has period %d : a measurement is written every period steps, "
                "so the period must be at least 1\n",
             c.words[1].data, m.period);
  return false;
}

// The quantity of an image type word: the rest of the word after "image_"
// names it; a rest that names none (a letter in the wrong case, as
// image_Efield) draws the electromagnetic energy, and is said.
void WarnUnknownQuantity(simcompiler& c, const kstring& rest) {
  if (rest.length == 0) return;  // plain "image": the electromagnetic energy
  for (const char* known : {"EEnergy", "MEnergy", "EMEnergy", "EField", "HField", "PVector", "PVNorm"})
    if (Contains(rest, known)) return;
  CompileLog(c,
             "warning : unknown image quantity \"%s\" for measurement \"%s\" : the electromagnetic energy is drawn "
             "instead (the image types are image_EMEnergy, image_EEnergy, image_MEnergy, image_EField, image_HField, "
             "image_PVector and image_PVNorm)\n",
             c.words[2].c_str(), c.words[1].c_str());
}

// The plane of a picture is its origin's z. Without an origin a 3D picture
// is of plane 0, the grid's back face, in its absorbing layers when it has
// some there; an origin off the grid is moved to the nearest node.
bool NodeIsPml(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  if (!g.nodes || x < 0 || y < 0 || z < 0 || x >= g.nnodesx || y >= g.nnodesy || z >= g.nnodesz) return false;
  const uint8_t kind = NodeKind(g.nodes[z][NodeEntry(g, x, y)].nodecode);
  return kind == NODEKIND_PML || kind == NODEKIND_PML_E_ONLY || kind == NODEKIND_PML_H_ONLY ||
         kind == NODEKIND_PML_NONE;
}

void WarnImagePlane(simcompiler& c, const vect3r& given, const vect3r& used) {
  const simgrid& g = *c.grid;
  const int32_t plane = static_cast<int32_t>(used.z);
  const char* const inlayers = NodeIsPml(g, g.nnodesx / 2, g.nnodesy / 2, plane)
                                   ? ", which lies in the absorbing layers (PML)"
                                   : "";
  if (c.wordcount < 5) {
    if (ORVANE_DIMS == 3 && g.nnodesz > 1)
      CompileLog(c,
                 "warning : image measurement \"%s\" gives no origin : it pictures the plane z = 0%s (an origin "
                 "x;y;z after the period chooses the plane)\n",
                 c.words[1].c_str(), inlayers);
    return;
  }
  nodeaddress at;
  if (AddressOf(g, given.x, given.y, given.z, at)) return;
  CompileLog(c,
             "warning : the origin %s of image measurement \"%s\" lies off the grid of %d x %d x %d nodes : it is "
             "moved to the nearest node, %s, and the plane z = %d is pictured%s\n",
             Vect3rToText(given).data, c.words[1].c_str(), g.nnodesx, g.nnodesy, g.nnodesz, Vect3rToText(used).data,
             plane, inlayers);
}

// A file the run reads (its description, its colour scale, a geometry
// image) or writes otherwise (its log, a lock) is never written over by one
// of its outputs: `output` says which output of the measurement ("the
// output file \"x.txt\" of measurement \"m\""), and the measurement's line
// fails.
bool RefuseOutputOverRunFile(simcompiler& c, const std::string& output, const runinput& file) {
  CompileLog(c, "error : %s is %s\n", output.c_str(), OverInputText(file).c_str());
  return false;
}

// The record's file is held, not emptied: the run empties it once it has
// everything it needs, so a compilation or a run start that fails leaves
// the file as the run before wrote it. Its colour scale and geometry
// images are read in the sections before this one: every input is known
// when an output is held.
bool HoldOutput(simcompiler& c, simmeasure& m) {
  const kstring& filename = m.filename;
  bool created = false;
  const runinput* over = nullptr;
  m.outfile = HoldOutputFile(filename.data, c.model->OutputRules(), created, &over);
  if (over)
    return RefuseOutputOverRunFile(
        c, "the output file \"" + std::string(filename.data) + "\" of measurement \"" + c.words[1].c_str() + "\"",
        *over);
  if (!m.outfile) {
    const int cause = errno;
    CompileLog(c, "error : unable to open file \"%s\" for measurement \"%s\" : %s.\n", filename.data,
               c.words[1].data, std::strerror(cause));
    return false;
  }
  m.held = true;
  m.created = created;
  return true;
}

// Points along one vector of a zone, floor(|v| + 1), bounded before any
// product is formed: an infinite or absurdly long vector counts as
// MAX_AXIS_POINTS and a vector that does not read (NaN) as one point.
constexpr int64_t MAX_AXIS_POINTS = int64_t(1) << 31;

int64_t PointsAlong(const kmatrix& v) {
  const float points = std::floor(VectorLength(MeasureVector(v)) + 1);
  if (!(points >= 1)) return 1;
  if (!(points < static_cast<float>(MAX_AXIS_POINTS))) return MAX_AXIS_POINTS;
  return static_cast<int64_t>(points);
}

// a x b, held at INT64_MAX / 64 so that the bytes per frame formed from it
// (at most 24 bytes per point, plus 4) cannot overflow either.
int64_t BoundedProduct(int64_t a, int64_t b) {
  constexpr int64_t cap = INT64_MAX / 64;
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product) || product > cap) return cap;
  return product;
}

// An image series' files are named from the series alone, so a run of
// another base in the same folder would write the same pictures: a run
// holds each of its series as it holds its base, and one that cannot is
// refused (compiler.outputsinuse says why).
bool HoldImageSeries(simcompiler& c, const simmeasure& m) {
  if (!c.lockoutputs) return true;
  const kstring file = outputlock::SeriesFileOf(m.measurename);
  // The lock is written, and removed at the run's end.
  if (const runinput* input = RunFileAt(c.model->files.inputs, file))
    return RefuseOutputOverRunFile(c,
                                   "the lock file \"" + std::string(file.data) + "\" of image series \"" +
                                       m.measurename.data + "\"",
                                   *input);
  outputlock& locks = c.model->outputs;
  const outputlock::outcome taken = locks.TakeSeries(m.measurename);
  if (taken == outputlock::outcome::held) {
    NoteRunOutput(c.model->files, file, "lock file");
    return true;
  }
  const kstring& holder = locks.Holder();
  const uint32_t cap = m.measurename.length + file.length + holder.length + 200;
  kstring& why = c.outputsinuse;
  if (taken == outputlock::outcome::unavailable)
    why.Format("its image series \"%s\" cannot be locked (%s : %s)", cap, m.measurename.data, file.data,
               std::strerror(locks.Failure()));
  else if (holder.length > 0)
    why.Format("its image series \"%s\" is in use by the run of output base \"%s\" (%s is held)", cap,
               m.measurename.data, holder.data, file.data);
  else
    why.Format("its image series \"%s\" is in use by another run (%s is held)", cap, m.measurename.data, file.data);
  CompileLog(c, "error : %s\n", why.data);
  why.Append(kstring(" : only its compilation log was written"));
  return false;
}

// A picture of the series (its name, the step and ".bmp") that would be
// written over a file of the run: said, and true. The pictures that exist
// already are found in the series' folder, whatever they are (a link to a
// geometry image, the image itself); one made later is refused when it is
// written (outputdoor.h).
bool PictureOverRunFile(simcompiler& c, const simmeasure& m) {
  const std::string series(m.measurename.data, m.measurename.length);
  const size_t slash = series.rfind('/');
  const std::string seriesname = series.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : series.substr(0, slash);
  const int64_t steps = StepsOfRun(*c.grid);
  DIR* listing = opendir(folder.c_str());
  if (!listing) return false;
  bool refused = false;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() <= seriesname.size() + 4 || name.compare(0, seriesname.size(), seriesname) != 0 ||
        name.compare(name.size() - 4, 4, ".bmp") != 0)
      continue;
    // A step as the writer formats it ("%d"): digits, no leading zero.
    const std::string digits = name.substr(seriesname.size(), name.size() - seriesname.size() - 4);
    if (digits.size() > 9 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const int64_t step = std::stoll(digits);
    if (step % m.period != 0 || step > steps) continue;
    const std::string picture = series + digits + ".bmp";
    if (const runinput* file = RunFileOver(c.model->OutputRules(), kstring(picture.c_str()))) {
      RefuseOutputOverRunFile(c,
                              "the picture \"" + picture + "\" of measurement \"" + c.words[1].c_str() +
                                  "\" at step " + digits,
                              *file);
      refused = true;
      break;
    }
  }
  closedir(listing);
  return refused;
}

// Image measurements: a BMP of one quantity over a rectangle of one plane.
bool ParseImageMeasure(simcompiler& c, simmeasure& m) {
  const simgrid& g = *c.grid;
  const kstring& name = c.words[1];
  m.typecode = MEASURE_IMAGE;
  m.measurename = kstring::Concat(ImagePrefix(c), name);

  const kstring rest = kstring::Substring(c.words[2], 6);
  if (Contains(rest, "EEnergy")) m.quantity = DRAW_EENERGY;
  else if (Contains(rest, "MEnergy") && !Contains(rest, "EMEnergy")) m.quantity = DRAW_MENERGY;
  else if (Contains(rest, "EField")) m.quantity = DRAW_EFIELD;
  else if (Contains(rest, "HField")) m.quantity = DRAW_HFIELD;
  else if (Contains(rest, "PVector")) m.quantity = DRAW_PVECTOR;
  else if (Contains(rest, "PVNorm")) m.quantity = DRAW_PVNORM;
  else m.quantity = DRAW_EMENERGY;
  WarnUnknownQuantity(c, rest);

  if (!ReadPeriod(c, m)) return false;
  if (PictureOverRunFile(c, m)) return false;

  const float n[3] = {static_cast<float>(g.nnodesx), static_cast<float>(g.nnodesy), static_cast<float>(g.nnodesz)};
  vect3r origin{0.5f, 0.5f, 0.5f};
  vect3r axis{n[0] - 1, n[1] - 1, 0};
  vect3r given = origin;
  if (c.wordcount >= 5) {
    origin = ReadVector(c.words[4]);
    given = origin;
    if (c.wordcount == 5) axis = {n[0] - 0.5f - origin.x, n[1] - 0.5f - origin.y, 0};
    else axis = ReadVector(c.words[5]);
    // The centre of the nearest node of the grid.
    float* o[3] = {&origin.x, &origin.y, &origin.z};
    for (int i = 0; i < 3; ++i) {
      float v = *o[i];
      if (!(v > 0)) v = 0;  // NaN too
      if (v > n[i] - 1) v = n[i] - 1;
      *o[i] = std::floor(v) + 0.5f;
    }
    // The extent never reaches before the origin nor beyond the grid's edge,
    // so a picture always has at least one pixel and never more than the plane.
    float* a[2] = {&axis.x, &axis.y};
    for (int i = 0; i < 2; ++i) {
      if (!(*a[i] >= 0)) *a[i] = 0;
      if (*a[i] > n[i] - 0.5f - *o[i]) *a[i] = n[i] - 0.5f - *o[i];
    }
  }
  SetMeasureVector(m.origin, origin);
  SetMeasureVector(m.axis1, axis);
  SetMeasureVector(m.axis2, {});
  SetMeasureVector(m.axis3, {});
  WarnImagePlane(c, given, origin);
  WarnWordsAfterValues(c, 6, "measure NAME image_QUANTITY [PERIOD [ORIGIN [EXTENT]]]");
  if (!HoldImageSeries(c, m)) return false;

  if (c.verbose) {
    const char* quantity = QUANTITY_NAMES[m.quantity];
    if (c.wordcount < 5)
      CompileLog(c, "%s image dump to %s[currrent_time_step].bmp will occur every %d frame(s)\n\t", quantity,
                 m.measurename.data, m.period);
    else
      CompileLog(c,
                 "%s image dump to %s[currrent_time_step].bmp will occur every %d frame(s) on zone defined by "
                 "origin %s, x=%d and y=%d\n\t",
                 quantity, m.measurename.data, m.period, Vect3rToText(origin).data, static_cast<int>(axis.x),
                 static_cast<int>(axis.y));
    const float perframe = (axis.x + 1) * (axis.y + 1) * 3;
    const int32_t frames = g.ntimesteps / m.period;
    const double total = static_cast<double>(perframe) * frames;
    CompileLog(c, "Estimated output size is %llu Bytes (%d Bytes/frame x %d frames)\n",
               static_cast<unsigned long long>(total > 0 ? total : 0), static_cast<int>(perframe), frames);
  }
  return true;
}

// The first words of the point, line and surface echoes.
void EchoTyped(simcompiler& c, const simmeasure& m, const char* typename_, const kstring& filename) {
  CompileLog(c, "measurement \"%s\" of type %s will output to file \"%s\".", m.measurename.data, typename_,
             filename.data);
}

void EchoZone(simcompiler& c, const simmeasure& m, const char* typename_, const kstring& filename, int64_t bytes) {
  const char* tail = " every %d frame(s) for %lld Bytes/frame of data.\n";
  switch (c.wordcount) {
    case 3:
    case 4:
      CompileLog(c,
                 "whole grid measurement \"%s\" of type %s will output to file \"%s\" every %d frames for %lld "
                 "Bytes of data per frame.\nAre you sure you meant this?\n",
                 m.measurename.data, typename_, filename.data, m.period, static_cast<long long>(bytes));
      return;
    case 5:
      EchoTyped(c, m, typename_, filename);
      CompileLog(c, "\n\tThis 0D (point) measurement will take place at position %s", Text(m.origin).data);
      break;
    case 6:
      EchoTyped(c, m, typename_, filename);
      CompileLog(c, "\n\tThis 1D (line) measurement will take place in the surface defined by position %s and vector %s",
                 Text(m.origin).data, Text(m.axis1).data);
      break;
    case 7:
      EchoTyped(c, m, typename_, filename);
      CompileLog(c,
                 "\n\tThis 2D (surface) measurement will take place in the surface defined by position %s and "
                 "vectors %s and %s",
                 Text(m.origin).data, Text(m.axis1).data, Text(m.axis2).data);
      break;
    default:
      CompileLog(c, "measurement \"%s\" will output to file \"%s\".", m.measurename.data, filename.data);
      CompileLog(c,
                 "\n\tThis 3D (volume) measurement will take place in the volume defined by position %s and "
                 "vectors %s, %s and %s",
                 Text(m.origin).data, Text(m.axis1).data, Text(m.axis2).data, Text(m.axis3).data);
      break;
  }
  CompileLog(c, tail, m.period, static_cast<long long>(bytes));
}

// One record of the whole-grid dump: the time, then E and H of every plane,
// three 32-bit floats per node each.
int64_t WholeGridRecordBytes(const simgrid& g) { return 4 + 24 * PlaneNodeCount(g) * g.nnodesz; }

// Bytes one written step adds to the file, as the echo shows them.
int64_t BytesPerFrame(const simcompiler& c, const simmeasure& m, const typeword* type) {
  const simgrid& g = *c.grid;
  if (!type) return WholeGridRecordBytes(g);  // unknown word: the whole-grid dump
  if (type->multiplier > 0) return 4 * type->multiplier + 4;
  int64_t points = PlaneNodeCount(g);
  switch (c.wordcount) {
    case 3:
    case 4: break;
    case 5: points = 1; break;
    case 6: points = PointsAlong(m.axis1); break;
    case 7: points = BoundedProduct(PointsAlong(m.axis1), PointsAlong(m.axis2)); break;
    default:
      points = BoundedProduct(BoundedProduct(PointsAlong(m.axis1), PointsAlong(m.axis2)), PointsAlong(m.axis3));
      break;
  }
  return 4 - 4 * static_cast<int64_t>(type->multiplier) * points;
}

// A zone walks cB x cC lines every written step; more than the grid could
// ever need is a mistake in the vectors (or an overflow to infinity), and
// would stall the run rather than measure anything.
bool ZoneIsWalkable(simcompiler& c, const simmeasure& m) {
  const measurezone zone = ZoneOfMeasure(m);
  const simgrid& g = *c.grid;
  const double nodes = static_cast<double>(PlaneNodeCount(g)) * g.nnodesz;
  const double lines = static_cast<double>(zone.count[1]) * zone.count[2];
  const double limit = 64 * nodes + 1048576;
  if (std::isfinite(zone.count[0]) && lines <= limit) return true;
  CompileLog(c,
             "error : the zone of measurement \"%s\" is too large (%g x %g x %g points) : its vectors must be "
             "finite and stay near the grid\n",
             m.measurename.data, static_cast<double>(zone.count[0]), static_cast<double>(zone.count[1]),
             static_cast<double>(zone.count[2]));
  return false;
}

// A zone reaching off the grid measures nothing there: its text rows hold
// zeros, its means average fewer points. Said, as it is most likely a mistake
// in the origin or the vectors.
void WarnZoneOffGrid(simcompiler& c, const simmeasure& m) {
  const measurezone zone = ZoneOfMeasure(m);
  float last[3];  // the last step along each vector: the largest k with k < count
  for (int i = 0; i < 3; ++i) last[i] = std::ceil(zone.count[i]) - 1;
  vect3r corners[8];
  for (int k = 0; k < 8; ++k) {
    float p[3];
    for (int a = 0; a < 3; ++a) {
      p[a] = zone.origin[a];
      for (int i = 0; i < 3; ++i)
        if (k & (1 << i)) p[a] += last[i] * zone.direction[i][a];
    }
    corners[k] = vect3r{p[0], p[1], p[2]};
  }
  const int off = FirstCornerOffGrid(*c.grid, corners, 8);
  if (off < 0) return;
  const simgrid& g = *c.grid;
  // A mean divides by every point of the zone, those off the grid included.
  const bool mean = m.typecode == MEASURE_MEAN || m.typecode == MEASURE_MEANSQUARE;
  CompileLog(c,
             "warning : the zone of measurement \"%s\" reaches off the grid of %d x %d x %d nodes : expected its "
             "points inside the grid, found the point %s : %s\n",
             m.measurename.data, g.nnodesx, g.nnodesy, g.nnodesz, Vect3rToText(corners[off]).data,
             mean ? "the points off the grid count as zeros in the mean, which is divided by all the points of the "
                    "zone"
                  : "nothing is measured there");
}

// Void nodes are never updated: a zone on void nodes only (nothing painted
// there, most often an empty or misspelt geometry) measures fields that stay
// zero.
void WarnZoneOnVoid(simcompiler& c, const simmeasure& m) {
  const simgrid& g = *c.grid;
  if (!g.nodes) return;
  int64_t points = 0;
  bool material = false;
  WalkZone(ZoneAxesOfMeasure(m), g, [&](int32_t x, int32_t y, int32_t z) {
    ++points;
    material = NodeKind(g.nodes[z][NodeEntry(g, x, y)].nodecode) != NODEKIND_VOID;
    return !material;
  });
  if (points == 0 || material) return;
  CompileLog(c,
             "warning : the zone of measurement \"%s\" lies on void nodes only (no material painted there) : their "
             "fields are never updated and stay zero\n",
             m.measurename.data);
}

// "mesure probe mean 1 ..." would measure nothing.
void WarnMisspeltMeasureKeyword(simcompiler& c) {
  const auto typed = [](const simcompiler& compiler) { return compiler.wordcount >= 4 && WordIsNumber(compiler, 3); };
  static const misspeltkeyword KEYWORDS[] = {{"measure", typed}};
  WarnMisspeltKeyword(c, KEYWORDS, std::size(KEYWORDS), "measurements");
}

}  // namespace

bool ParseMeasure(simcompiler& c) {
  simmodeldata& model = *c.model;
  const simgrid& g = *c.grid;
  if (c.wordcount < 2 || c.nextmeasure >= model.nmeasures) return false;
  simmeasure& m = model.measures[c.nextmeasure++];
  const kstring& name = c.words[1];
  m.measurename = name;
  if (NameTaken(c, name)) {
    CompileLog(c,
               "error : two measurements are named \"%s\" : each measurement needs a name of its own, as the "
               "name makes its output file\n",
               name.data);
    return false;
  }

  // Defaults: the whole grid, dumped in binary every step.
  SetMeasureVector(m.origin, {0.5f, 0.5f, 0.5f});
  SetMeasureVector(m.axis1, {static_cast<float>(g.nnodesx - 1), 0, 0});
  SetMeasureVector(m.axis2, {0, static_cast<float>(g.nnodesy - 1), 0});
  SetMeasureVector(m.axis3, {0, 0, static_cast<float>(g.nnodesz - 1)});
  m.typecode = MEASURE_FULL_BINARY_DUMP;
  m.outfile = nullptr;
  m.period = 1;

  kstring filename = kstring::Concat(model.outputbase, kstring("_"));
  filename.Append(name).Append(kstring(".txt"));
  m.filename = filename;

  if (c.wordcount == 2) {
    if (c.verbose)
      CompileLog(c,
                 "warning : E and H will be fully dumped at each iteration in \"%s\" in binary format (32 bit "
                 "floats) in records of the time, every E plane and every H plane, which makes a lot of data (%lld "
                 "Bytes/frame).\n",
                 filename.data, static_cast<long long>(WholeGridRecordBytes(g)));
    return HoldOutput(c, m);
  }

  const kstring& word = c.words[2];
  if (Contains(word, "image")) return ParseImageMeasure(c, m);

  const typeword* type = nullptr;
  for (const typeword& t : TYPE_WORDS)
    if (kstring::Equals(word, kstring(t.word))) type = &t;
  if (type) {
    m.typecode = type->code;
  } else {
    CompileLog(c,
               "warning : unknown measurement type \"%s\" for measurement \"%s\" : E and H of the whole grid will "
               "be dumped in binary format instead\n",
               word.data, name.data);
  }
  if (!ReadPeriod(c, m)) return false;

  if (c.wordcount >= 5) {
    SetMeasureVector(m.origin, ReadVector(c.words[4]));
    SetMeasureVector(m.axis1, c.wordcount >= 6 ? ReadVector(c.words[5]) : vect3r{});
    SetMeasureVector(m.axis2, c.wordcount >= 7 ? ReadVector(c.words[6]) : vect3r{});
    SetMeasureVector(m.axis3, c.wordcount >= 8 ? ReadVector(c.words[7]) : vect3r{});
  }
  WarnWordsAfterValues(c, 8, "measure NAME TYPE [PERIOD [ORIGIN [VECTOR1 [VECTOR2 [VECTOR3]]]]]");
  if (m.typecode != MEASURE_FULL_BINARY_DUMP && !ZoneIsWalkable(c, m)) return false;
  if (m.typecode != MEASURE_FULL_BINARY_DUMP && c.wordcount >= 5) WarnZoneOffGrid(c, m);
  if (m.typecode != MEASURE_FULL_BINARY_DUMP) WarnZoneOnVoid(c, m);

  if (!HoldOutput(c, m)) return false;

  if (c.verbose) EchoZone(c, m, type ? type->logname : "binary dump", filename, BytesPerFrame(c, m, type));
  return true;
}

bool ReadMeasurementsSection(simcompiler& c) {
  CompileLog(c, "\n$$measurements\n");
  const int64_t start = c.simfile ? std::ftell(c.simfile) : 0;
  DestroyMeasures(*c.model);
  c.nextmeasure = 0;

  // Every picture of a plane (the live view, material maps, images) is an
  // image of at most 65535 x 65535 pixels.
  const simgrid& g = *c.grid;
  if (!PlanePicturesFit(g)) {
    CompileLog(c,
               "error : a grid of %d x %d nodes is too large for its pictures : nnodesx and nnodesy must be at "
               "most 65535\n",
               g.nnodesx, g.nnodesy);
    FreeCompiledData(c, true, true, true);
    return false;
  }

  kstring line;
  int32_t count = 0;
  while (ReadDescriptionLine(c, line)) {
    if (line.length == 0 || line.data[0] == '$') continue;
    SplitWords(c, line);
    if (IsMeasureLine(c)) ++count;
    FreeWords(c);
  }
  SeekDescription(c, start);
  if (count > 0) {
    c.model->measures = new simmeasure[count];
    c.model->nmeasures = count;
  }
  // Without a measurement the pass still says what its lines are not.
  while (ReadDescriptionLine(c, line)) {
    if (line.length == 0) continue;
    // The section runs to the end of the file: a header further on (its
    // own given again, or one out of order) is skipped, not a section start.
    if (line.data[0] == '$') {
      if (IsHeaderLine(line) && c.lineoffset != start) WarnHeaderInsideSection(c, line, "measurements");
      continue;
    }
    SplitWords(c, line);
    if (KeywordIs(c, "measure") && c.wordcount < 2)
      CompileLog(c, "warning : a \"measure\" line without a name was ignored\n");
    if (!KeywordIs(c, "measure") && !WarnKeywordOfAnotherSection(c, "measurements")) WarnMisspeltMeasureKeyword(c);
    if (IsMeasureLine(c) && !ParseMeasure(c)) {
      FreeCompiledData(c, true, true, true);
      DestroyMeasures(*c.model);
      return false;
    }
    FreeWords(c);
  }
  return true;
}

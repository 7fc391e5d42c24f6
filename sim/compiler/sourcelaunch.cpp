#include "sourcelaunch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "compilerlines.h"
#include "diagnosticlines.h"
#include "pulsestart.h"
#include "sourcerecords.h"

namespace {

// Where the pulse passes the put's nodes, against the run.
enum class passing { whole, cut, none };

passing Passing(const simsource& prototype, float finaltime, const pulseput& put) {
  if (LaunchingStarts(prototype.width, finaltime, put.nearest, put.farthest).Holds(prototype.start))
    return passing::whole;
  const pulsepassage seen =
      PulsePassage(prototype.start, prototype.width, finaltime, put.nearest, put.farthest);
  if (seen.none || seen.last <= 0.0 || seen.first >= finaltime) return passing::none;
  return passing::cut;
}

// Gives the prototype and its slots the table of `fresh` (and its start).
// The old table has one owner among them; the first slot owns the new one.
void ShareTable(simcompiler& c, const pulselaunch& launch, int32_t index, const simsource& fresh) {
  simgrid& g = *c.grid;
  simsource& prototype = c.prototypes[index];
  const float start = fresh.start;
  std::vector<simsource*> records{&prototype};
  for (const pulseput& put : launch.puts)
    for (int32_t s = put.firstslot; s < put.firstslot + put.nslots; ++s) records.push_back(&g.sources[s]);
  for (simsource* r : records)
    if (r->ownership == SOURCE_OWNS_SAMPLES) std::free(r->samples);
  for (simsource* r : records) {
    r->start = start;
    r->samples = fresh.samples;
    r->nsamples = fresh.nsamples;
    r->firstsample = fresh.firstsample;
    r->ownership = SOURCE_SHARES_SAMPLES;
  }
  records[records.size() > 1 ? 1 : 0]->ownership = SOURCE_OWNS_SAMPLES;
}

bool TableTooLarge(simcompiler& c, int32_t index) {
  CompileLog(c, "error : unable to load source #%d : its pulse table is too large\n", index);
  return false;
}

// Gives the prototype and its slots a table for a new start.
bool Restart(simcompiler& c, const pulselaunch& launch, int32_t index, float start) {
  simsource fresh = c.prototypes[index];
  fresh.start = start;
  if (!TabulateSourcePulse(*c.grid, fresh)) return TableTooLarge(c, index);
  ShareTable(c, launch, index, fresh);
  return true;
}

// A carrier without an envelope runs at every node of its puts from the
// start of the run to its end. Its table is timed at the grid's origin: a
// node far along k sees the run's start long before time 0 there, one far
// along -k sees its end long after the final time. Where the usual table
// (-0.05 to 1.05 times the final time) holds every time the nodes see, it
// stays; otherwise it is widened to hold them.
bool CoverCarrierRun(simcompiler& c, const pulselaunch& launch, int32_t index) {
  const simgrid& g = *c.grid;
  double earliest = launch.puts.front().nearest, latest = launch.puts.front().farthest;
  for (const pulseput& put : launch.puts) {
    earliest = std::min(earliest, put.nearest);
    latest = std::max(latest, put.farthest);
  }
  // Two steps of slack: the E side samples half a step on, and the table
  // answers 0 from its last sample on.
  const double slack = 2.0 * static_cast<double>(g.tpitch);
  const double needfirst = -latest - slack;
  const double needlast = static_cast<double>(g.finaltime) + static_cast<double>(g.tpitch) - earliest + slack;
  const float tablefirst = -0.05f * g.finaltime, tablelast = 1.05f * g.finaltime;
  if (needfirst >= tablefirst && needlast <= tablelast) return true;
  simsource fresh = c.prototypes[index];
  const float first = std::min(tablefirst, static_cast<float>(needfirst - slack));
  const float last = std::max(tablelast, static_cast<float>(needlast + slack));
  if (!std::isfinite(first) || !std::isfinite(last) || !TabulateSourcePulse(g, fresh, first, last))
    return TableTooLarge(c, index);
  ShareTable(c, launch, index, fresh);
  return true;
}

// When the put's nodes would see the pulse, and what its table holds of it
// there, for the warning.
std::string Seen(const simsource& prototype, float finaltime, const pulseput& put) {
  const double h = PulseHalfLength(prototype.width), start = prototype.start, t = finaltime;
  char text[400];
  const double first = start - h + put.nearest, last = start + h + put.farthest;
  const int at = std::snprintf(text, sizeof text, "from %g s to %g s of a run of %g s", first, last, t);
  // Within the run, it is the table that cuts it.
  const double tablefirst = -0.05f * t, tablelast = 1.05f * t;
  if (first >= 0.0 && last <= t)
    std::snprintf(text + at, sizeof text - at,
                  ", and its pulse table (timed at the grid's origin, from -0.05 to 1.05 times the final time) "
                  "holds it there only from %g s to %g s",
                  tablefirst + put.nearest, tablelast + put.farthest);
  return text;
}

// What would launch the put's pulse whole: a start time, or a longer run.
std::string Remedy(const simsource& prototype, float finaltime, const pulseput& put, double nearest,
                   double farthest, size_t nputs) {
  char text[400];
  const float width = prototype.width;
  if (!LaunchingStarts(width, finaltime, nearest, farthest).Empty()) {
    std::snprintf(text, sizeof text, "a start time of %g s would launch it whole%s",
                  LaunchingStart(width, finaltime, nearest, farthest),
                  nputs > 1 ? " at every put of the source" : "");
  } else if (!LaunchingStarts(width, finaltime, put.nearest, put.farthest).Empty()) {
    std::snprintf(text, sizeof text,
                  "no one start time launches it whole at all %zu puts of the source, which lie too far apart "
                  "along its direction for this run; a start time of %g s would at this one",
                  nputs, LaunchingStart(width, finaltime, put.nearest, put.farthest));
  } else {
    std::snprintf(text, sizeof text,
                  "no start time launches it whole in a run of %g s; a final time of at least %g s would let one",
                  finaltime, FinalTimeToLaunch(width, put.nearest, put.farthest));
  }
  return text;
}

}  // namespace

void NotePulsePut(simcompiler& c, std::vector<pulselaunch>& launches, int32_t prototype, int32_t firstslot,
                  const sourceplacement& placed) {
  const int32_t nslots = static_cast<int32_t>(placed.count);
  if (nslots <= 0 || prototype < 0 || prototype >= static_cast<int32_t>(launches.size())) return;
  // A node sees the pulse `along` / v after the grid's origin, v the phase
  // speed of the medium it injects into; it samples the pulse up to about a
  // cell before or after that (the half shifts of its E and H terms).
  const simsource& p = c.prototypes[prototype];
  const double length = std::fabs(p.direction[0]) + std::fabs(p.direction[1]) + std::fabs(p.direction[2]);
  const double nearest = placed.nearest, farthest = placed.farthest;
  const double fast = placed.leastinvspeed, slow = placed.greatestinvspeed;
  const double earliest = std::min(nearest * fast, nearest * slow) - length * slow;
  const double latest = std::max(farthest * fast, farthest * slow) + length * slow;
  const pulseput put{c.diagnosticoffset, firstslot, nslots, earliest, latest};
  launches[prototype].puts.push_back(put);
}

bool SettlePulseStarts(simcompiler& c, const std::vector<pulselaunch>& launches) {
  const float finaltime = c.grid->finaltime;
  const int64_t named = c.diagnosticoffset;
  const int32_t count = std::min<int32_t>(c.nprototypes, static_cast<int32_t>(launches.size()));
  std::vector<std::pair<int64_t, std::string>> warnings;  // by put line
  for (int32_t i = 0; i < count; ++i) {
    const pulselaunch& launch = launches[i];
    simsource& prototype = c.prototypes[i];
    if (launch.puts.empty()) continue;
    // A width of 0 is a carrier without an envelope: it never lies whole in
    // a run, and runs through all of it.
    if (!(prototype.width > 0.0f)) {
      if (!CoverCarrierRun(c, launch, i)) return false;
      continue;
    }
    double nearest = launch.puts.front().nearest, farthest = launch.puts.front().farthest;
    for (const pulseput& put : launch.puts) {
      nearest = std::min(nearest, put.nearest);
      farthest = std::max(farthest, put.farthest);
    }
    const startwindow joint = LaunchingStarts(prototype.width, finaltime, nearest, farthest);
    // Where no start time launches it whole, the default one stays, and
    // the puts are warned about below.
    if (!launch.startgiven && !joint.Empty() && !joint.Holds(prototype.start)) {
      const float before = prototype.start;
      const float start = LaunchingStart(prototype.width, finaltime, nearest, farthest);
      bool cut = false;
      for (const pulseput& put : launch.puts) cut = cut || Passing(prototype, finaltime, put) != passing::none;
      if (!Restart(c, launch, i, start)) return false;
      NameDiagnosticLine(c, -1);
      CompileLog(c,
                 "source \"%s\" made at line %lld starts its pulse at %g s, so that the nodes it is put on see it "
                 "whole within the run : its default start time %g s would launch %s there\n",
                 c.sourcenames[i].c_str(), static_cast<long long>(DescriptionLineNumber(c, c.sourceoffsets[i])), start,
                 before, cut ? "only part of it" : "nothing of it");
    }
    for (const pulseput& put : launch.puts) {
      const passing how = Passing(prototype, finaltime, put);
      if (how == passing::whole) continue;
      const std::string remedy = Remedy(prototype, finaltime, put, nearest, farthest, launch.puts.size());
      char text[1400];
      std::snprintf(text, sizeof text,
                    "warning : source \"%s\" put here launches %s : a node sees the pulse later the further it lies "
                    "along the propagation direction, and these nodes would see it (start time %g s, peak width %g) "
                    "%s : %s\n",
                    c.sourcenames[i].c_str(), how == passing::none ? "nothing" : "its pulse cut short",
                    prototype.start, prototype.width, Seen(prototype, finaltime, put).c_str(), remedy.c_str());
      warnings.emplace_back(put.lineoffset, text);
    }
  }
  // Said in the order of the put lines.
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [offset, text] : warnings) {
    NameDiagnosticLine(c, offset);
    CompileLog(c, "%s", text.c_str());
  }
  NameDiagnosticLine(c, named);
  return true;
}

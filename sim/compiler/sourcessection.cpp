// The $$sources section: "make" defines source prototypes, "put" places them.
// Three passes: count the "make" lines, parse them, then parse the "put"
// lines, so a "put" may stand before the "make" of its source.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "compilerlines.h"
#include "diagnosticlines.h"
#include "keywordtypos.h"
#include "linesinplace.h"
#include "sectionheaders.h"
#include "simcompiler.h"
#include "sourceband.h"
#include "sourcelaunch.h"
#include "sourcerecords.h"
#include "sourcessection.h"
#include "vect3r.h"

namespace {

// Frees the pulse tables the prototypes still own, then the prototypes.
void FreePrototypes(simcompiler& c) {
  for (simsource& p : c.prototypes) {
    if (p.ownership == SOURCE_OWNS_SAMPLES) std::free(p.samples);
    p.samples = nullptr;
    p.ownership = 0;
  }
  c.prototypes.clear();
  c.nprototypes = 0;
}

std::string VectorText(const vect3r& v) {
  const kstring text = Vect3rToText(v);
  return std::string(text.c_str(), text.length);
}

// A direction worked out, its -0 components printed as 0.
std::string DirectionText(const vect3r& v) { return VectorText(vect3r{v.x + 0.0f, v.y + 0.0f, v.z + 0.0f}); }

// "maek wave ..." or "pt wave ..." would leave the grid without that source.
void WarnMisspeltSourceKeyword(simcompiler& c) {
  const auto vector = [](const simcompiler& compiler) { return WordIsVector(compiler, 2); };
  static const misspeltkeyword KEYWORDS[] = {{"make", vector}, {"put", vector}};
  WarnMisspeltKeyword(c, KEYWORDS, std::size(KEYWORDS), "sources");
}

// The E that a put launches, which its line does not show: a source node
// corrects the curl by the pulse times the signs of the surface's normal
// u x w, so the wave leaves along k with E along the field vector when the
// normal points against k, and opposite to it when the normal points along k.
void LogLaunchedField(simcompiler& c, const simsource& prototype, const sourceplacement& placed) {
  const long long line = DescriptionLineNumber(c, c.diagnosticoffset);
  const char* name = c.words[1].c_str();
  if (placed.count == 0) {
    CompileLog(c, "put \"%s\" at line %lld launches nothing : it makes no source node\n", name, line);
    return;
  }
  if (placed.nonormal) {
    CompileLog(c, "put \"%s\" at line %lld launches nothing : its surface has no normal\n", name, line);
    return;
  }
  const vect3r k = PropagationDirection(prototype, *c.grid);
  if (Perpendicular(k, placed.normal)) {
    CompileLog(c, "put \"%s\" at line %lld launches next to no wave : its surface lies along k\n", name, line);
    return;
  }
  const vect3r n = placed.normal;
  const float along = k.x * n.x + k.y * n.y + k.z * n.z;
  const float sign = along > 0.0f ? -1.0f : 1.0f;
  const vect3r e = UsedFieldDirection(prototype);
  CompileLog(c, "put \"%s\" at line %lld launches E along %s\n", name, line,
             DirectionText(vect3r{sign * e.x, sign * e.y, sign * e.z}).c_str());
}

// A spectrum past the highest frequency the grid carries in the put's
// medium (the slowest of them) launches next to nothing, or a wave that
// lags and spreads.
void WarnBandPastGrid(simcompiler& c, const simsource& prototype, const sourceplacement& placed, int32_t s0) {
  if (placed.count == 0 || !(placed.greatestinvspeed > 0.0)) return;
  const simgrid& g = *c.grid;
  const double top = PulseTopFrequency(prototype);
  const double carried = LargestCarriedFrequency(g, placed.greatestinvspeed);
  if (!(top > carried)) return;
  CompileLog(c,
             "warning : source \"%s\" put in slot %d has a spectrum the grid cannot carry : it stands above 1 %% of "
             "its peak up to %g rad/s (center w %g + 3 x peak width %g), past %g rad/s, the highest angular "
             "frequency a grid of these space steps carries with tpitch %g at the phase speed %g m/s of the medium "
             "there : it launches next to nothing, or a wave that lags and spreads; a shorter tpitch with finer "
             "space steps, or a lower center w and peak width, would carry it\n",
             c.words[1].c_str(), s0, top, std::fabs(prototype.centre), prototype.width, carried, g.tpitch,
             1.0 / placed.greatestinvspeed);
}

// The earlier puts that hold the given slots (ascending), in line order:
// "the put at line 18 (\"a\")" or "the puts at lines 18 (\"a\") and 19 (\"b\")".
std::string HoldingPuts(simcompiler& c, const std::vector<pulselaunch>& launches, const std::vector<int32_t>& slots) {
  std::map<int64_t, int32_t> puts;  // line offset -> prototype
  for (size_t i = 0; i < launches.size(); ++i) {
    for (const pulseput& put : launches[i].puts) {
      const auto first = std::lower_bound(slots.begin(), slots.end(), put.firstslot);
      if (first != slots.end() && *first < put.firstslot + put.nslots)
        puts.emplace(put.lineoffset, static_cast<int32_t>(i));
    }
  }
  if (puts.empty()) return "an earlier put";
  constexpr size_t NAMED = 4;
  std::string text = puts.size() == 1 ? "the put at line " : "the puts at lines ";
  size_t named = 0;
  for (const auto& [offset, prototype] : puts) {
    if (named == NAMED) break;
    if (named > 0) text += named + 1 == std::min(puts.size(), NAMED) && puts.size() <= NAMED ? " and " : ", ";
    text += std::to_string(DescriptionLineNumber(c, offset)) + " (\"" + c.sourcenames[prototype].c_str() + "\")";
    ++named;
  }
  if (puts.size() > NAMED) text += " and " + std::to_string(puts.size() - NAMED) + " more";
  return text;
}

// A node holds one source: a put over nodes that an earlier put holds skips
// them, which stored descriptions rely on. Said, since two sources meant to
// add up there (two polarisations) would otherwise lose one in silence.
void WarnHeldNodes(simcompiler& c, const sourceplacement& placed, const std::vector<pulselaunch>& launches, int32_t s0) {
  if (placed.heldnodes == 0) return;
  const std::string holders = HoldingPuts(c, launches, placed.heldslots);
  const char* remedy = "to launch both there, such as two polarisations, put this one on a neighbouring row";
  if (placed.sourcenodes == 0)
    CompileLog(c,
               "warning : source \"%s\" put in slot %d launches nothing : all %lld of its nodes already hold a "
               "source, of %s, and a node holds one source (a later put over it skips it) : %s\n",
               c.words[1].c_str(), s0, static_cast<long long>(placed.heldnodes), holders.c_str(), remedy);
  else
    CompileLog(c,
               "warning : source \"%s\" put in slot %d skips %lld of its %lld nodes : they already hold a source, "
               "of %s, and a node holds one source (a later put over it skips it) : %s\n",
               c.words[1].c_str(), s0, static_cast<long long>(placed.heldnodes),
               static_cast<long long>(placed.heldnodes + placed.sourcenodes), holders.c_str(), remedy);
}

enum class sectionpass { countmakes, parsemakes, parseputs };

// One pass over the section's lines. Answers 1 at the ending header (the file
// is left at its start), 0 at the end of the file, -1 when a line failed.
int RunPass(simcompiler& c, sectionpass pass, int64_t sectionstart, std::vector<pulselaunch>& launches) {
  kstring line;
  for (;;) {
    if (!ReadDescriptionLine(c, line)) return 0;
    if (line.empty()) continue;
    if (IsHeaderLine(line)) {
      if (LineContains(line, "sources")) {
        if (pass == sectionpass::parseputs && c.lineoffset != sectionstart)
          WarnHeaderInsideSection(c, line, "sources");
        continue;
      }
      SeekToLineStart(c);
      return 1;
    }
    SplitWords(c, line);
    bool ok = true;
    if (c.wordcount >= 2) {
      if (pass == sectionpass::countmakes && KeywordIs(c, "make")) ++c.nprototypes;
      else if (pass == sectionpass::parsemakes && KeywordIs(c, "make")) ok = ParseMake(c, launches);
      else if (pass == sectionpass::parseputs && KeywordIs(c, "put")) ok = ParsePut(c, launches);
      else if (pass == sectionpass::parseputs && !KeywordIs(c, "make") && !WarnKeywordOfAnotherSection(c, "sources"))
        WarnMisspeltSourceKeyword(c);
    }
    FreeWords(c);
    if (!ok) return -1;
  }
}

}  // namespace

bool ParseMake(simcompiler& c, std::vector<pulselaunch>& launches) {
  const simgrid& g = *c.grid;
  const int32_t index = c.nextprototype;
  if (c.wordcount < 6) {
    CompileLog(c, "error : unable to load source #%d : arguments are missing\n", index);
    return false;
  }
  c.sourcenames[index] = c.words[1];
  c.sourceoffsets[index] = c.diagnosticoffset;
  // A put finds the first prototype of its name; a later one of the same
  // name is made and never placed.
  for (int32_t i = 0; i < index; ++i) {
    if (!kstring::Equals(c.sourcenames[i], c.words[1])) continue;
    CompileLog(c, "warning : source \"%s\" is made again, after line %lld : put places the first one made\n",
               c.words[1].c_str(), static_cast<long long>(DescriptionLineNumber(c, c.sourceoffsets[i])));
    break;
  }
  vect3r k, e;
  ScanVector(k, c.words[2]);
  ScanVector(e, c.words[3]);
  float centre = 0.0f, width = 0.0f;
  ScanFloat(c.words[4], centre);
  ScanFloat(c.words[5], width);
  // Without a start time the default one stands until the puts are known:
  // it may move so that the pulse passes their nodes within the run.
  float start = DefaultPulseStart(width, g.finaltime);
  if (c.wordcount >= 7) ScanFloat(c.words[6], start);
  launches[index].startgiven = c.wordcount >= 7;
  float phase = 0.0f;
  if (c.wordcount >= 8) ScanFloat(c.words[7], phase);
  WarnWordsAfterValues(c, 8, "make NAME K E CENTER_W PEAK_WIDTH [START [PHASE]]");

  // The table spans 1.1 D / width each side of the peak: a negative width
  // turns that window inside out (an empty table), and a value that is not a
  // finite number leaves no table or not-a-number samples.
  if (!std::isfinite(centre) || !std::isfinite(width) || !(width >= 0.0f) || !std::isfinite(start) ||
      !std::isfinite(phase)) {
    CompileLog(c,
               "error : unable to load source #%d : its pulse makes no wave : center w, start time and "
               "cosinus phase must be finite numbers and the peak width a finite number of 0 or more "
               "(read %g, %g, %g, %g)\n",
               index, centre, width, start, phase);
    return false;
  }
  // Without a propagation and a field direction there is no wave to inject.
  if (!SourceVectorsUsable(k, e)) {
    CompileLog(c,
               "error : unable to load source #%d : the orthogonal vector and the E vector must "
               "be non-zero and not parallel\n",
               index);
    return false;
  }
#if ORVANE_DIMS == 2
  // Fields of the 2D build do not vary along z: a wave with a z component of
  // k does not exist there, and the source splits into a forward and a
  // backward wave instead of launching it.
  if (k.z != 0.0f)
    CompileLog(c,
               "warning : source #%d : the orthogonal vector has a z component, which cannot propagate in "
               "a 2D simulation : the source launches no plane wave\n",
               index);
#endif
  if (!MakeSource(k, c.prototypes[index], g, e, centre, width, start, phase)) {
    CompileLog(c, "error : unable to load source #%d : its pulse table is too large\n", index);
    return false;
  }
  const simsource& made = c.prototypes[index];
  // The E direction used is E's part across k: an E vector written with a
  // component along k does not point where the field does.
  const vect3r used = UsedFieldDirection(made);
  const bool oblique = !Perpendicular(k, e);
  if (oblique)
    CompileLog(c,
               "warning : source #%d : the E vector %s is not perpendicular to the orthogonal vector %s : the field "
               "of a plane wave lies across its direction, so the E direction used is %s\n",
               index, VectorText(e).c_str(), VectorText(k).c_str(), DirectionText(used).c_str());
  // The table covers the envelope's window within -0.05 to 1.05 times the
  // run: a window outside it leaves no samples, and the source no wave. A
  // pulse shorter than the table's sample step has none either, wherever it
  // lies: its spectrum reaches past what the grid carries, which each put
  // says (WarnBandPastGrid).
  const double halfwindow = 1.1 * static_cast<double>(PulseSpan()) / static_cast<double>(width);
  if (made.nsamples < 2 && !(halfwindow < static_cast<double>(made.samplestep)))
    CompileLog(c,
               "warning : source #%d : its pulse lies outside the run (start time %g, peak width %g, final time "
               "%g) : it injects nothing\n",
               index, start, width, g.finaltime);

  if (c.verbose) {
    CompileLog(c, "created source %s in slot #%d. Parameters are : \n\torthogonal vector : ",
               c.words[1].c_str(), index);
    const std::string vectors =
        VectorText(k) + ", E vector : " + VectorText(e) + (oblique ? " (used : " + DirectionText(used) + ")" : "");
    CompileLog(c, "%s, center w : %g, peak width : %g, start time : %g, cosinus phase : %g\n",
               vectors.c_str(), centre, width, start, phase);
  }
  ++c.nextprototype;
  return true;
}

bool ParsePut(simcompiler& c, std::vector<pulselaunch>& launches) {
  simgrid& g = *c.grid;
  const int32_t s0 = c.nextslot;
  if (c.wordcount < 4) {
    CompileLog(c, "error : unable to put source #%d : arguments are missing\n", s0);
    return false;
  }
  int32_t p = -1;
  for (int32_t i = 0; i < c.nprototypes && i < static_cast<int32_t>(c.sourcenames.size()); ++i) {
    if (kstring::Equals(c.sourcenames[i], c.words[1])) {
      p = i;
      break;
    }
  }
  if (p < 0) {
    CompileLog(c,
               "error : unable to put source in slot #%d because source \"%s\" does not exist. "
               "Haven't you forgotten the \"make\" command?",
               s0, c.words[1].c_str());
    return false;
  }

  vect3r origin, u, w;
  ScanVector(origin, c.words[2]);
  ScanVector(u, c.words[3]);
  if (c.wordcount >= 5) ScanVector(w, c.words[4]);
  else w = vect3r{0.0f, 0.0f, static_cast<float>(g.nnodesz - 1)};
  WarnWordsAfterValues(c, 5, "put NAME ORIGIN VECTOR1 [VECTOR2]");

  const sourceplacement placed = PutSurfaceSource(origin, g, c.prototypes[p], u, w, s0);
  if (placed.toomany) {
    CompileLog(c, "error : unable to put source in slot #%d : a simulation holds at most %lld source slots\n",
               s0, static_cast<long long>(MAX_SOURCE_SLOTS));
    return false;
  }
  const int64_t n = placed.count;
  if (placed.offgrid)
    CompileLog(c,
               "warning : source \"%s\" put in slot %d runs off the grid of %d x %d x %d nodes : expected its "
               "points inside the grid, found the point %s : only nodes inside the grid become sources\n",
               c.words[1].c_str(), s0, g.nnodesx, g.nnodesy, g.nnodesz, VectorText(placed.offgridpoint).c_str());
  // Void nodes are never updated, so they cannot carry a source: a surface
  // on void nodes only places nothing, one partly on them has holes.
  if (placed.voidpoints > 0 && placed.voidpoints == placed.points)
    CompileLog(c,
               "warning : source \"%s\" put in slot %d lies on void nodes only (no material painted there) : it "
               "makes no source\n",
               c.words[1].c_str(), s0);
  else if (placed.voidpoints > 0)
    CompileLog(c,
               "warning : source \"%s\" put in slot %d lies on void nodes (no material painted there) at %lld of "
               "its %lld points : they do not become sources\n",
               c.words[1].c_str(), s0, static_cast<long long>(placed.voidpoints),
               static_cast<long long>(placed.points));
  WarnHeldNodes(c, placed, launches, s0);
  // A plane wave enters through a surface across its direction: one along
  // it launches next to nothing, one in the absorbing layers is absorbed as
  // it starts.
  const vect3r k = PropagationDirection(c.prototypes[p], g);
  if (n > 0 && !placed.nonormal && Perpendicular(k, placed.normal))
    CompileLog(c,
               "warning : the surface of source \"%s\" put in slot %d lies along its propagation direction %s (its "
               "normal is perpendicular to it) : it launches next to no wave, as a plane wave enters through a "
               "surface across its direction\n",
               c.words[1].c_str(), s0, DirectionText(k).c_str());
  if (placed.pmlpoints > 0)
    CompileLog(c,
               "warning : source \"%s\" put in slot %d lies inside the absorbing layers (PML) at %lld of its %lld "
               "points : the layers absorb the wave it launches there; put it between the layers\n",
               c.words[1].c_str(), s0, static_cast<long long>(placed.pmlpoints),
               static_cast<long long>(placed.points));
  WarnBandPastGrid(c, c.prototypes[p], placed, s0);
  // The terms of a source node are the pulse times the signs of the normal:
  // without a normal the nodes become sources that inject nothing.
  if (n > 0 && placed.nonormal)
    CompileLog(c,
               ORVANE_DIMS == 2 ? "warning : the surface of source \"%s\" put in slot %d has no normal in the "
                                  "x-y plane (its two vectors are parallel, of length 0 or both in the plane) : "
                                  "its nodes inject nothing\n"
                                : "warning : the surface of source \"%s\" put in slot %d has no normal (its two "
                                  "vectors are parallel or of length 0) : its nodes inject nothing\n",
               c.words[1].c_str(), s0);
  if (n > 0) {
    const size_t total = static_cast<size_t>(s0) + static_cast<size_t>(n);
    auto* joined = static_cast<simsource*>(std::malloc(total * sizeof(simsource)));
    if (!joined) {
      std::free(placed.slots);
      throw std::bad_alloc();
    }
    if (s0 > 0) std::memcpy(joined, g.sources, static_cast<size_t>(s0) * sizeof(simsource));
    std::memcpy(joined + s0, placed.slots, static_cast<size_t>(n) * sizeof(simsource));
    std::free(g.sources);
    std::free(placed.slots);
    g.sources = joined;
  }

  if (c.verbose) {
    if (n == 1) {
      CompileLog(c,
                 "put surface source \"%s\" (id#%d) in source slot %d with parameters :\n\t origin : ",
                 c.words[1].c_str(), p, s0);
    } else {
      CompileLog(c,
                 "put surface source \"%s\" (id#%d) in source slots %d - %d with parameters :\n\t "
                 "origin : ",
                 c.words[1].c_str(), p, s0, static_cast<int32_t>(s0 + n - 1));
    }
    const std::string text = VectorText(origin) + ", first vector : " + VectorText(u) +
                             ", second vector : " + VectorText(w);
    CompileLog(c, "%s\n", text.c_str());
  }
  LogLaunchedField(c, c.prototypes[p], placed);
  NotePulsePut(c, launches, p, s0, placed);
  c.nextslot = static_cast<int32_t>(s0 + n);
  g.nsources = c.nextslot;
  return true;
}

bool ReadSourcesSection(simcompiler& c) {
  simgrid& g = *c.grid;
  CompileLog(c, "\n$$sources\n");
  const int64_t sectionstart = c.lineoffset;
  WarnUnexpectedHeader(c, sectionstart, "sources",
                       "the $$sources section is missing or out of place : the lines before this header were read "
                       "as limits, where make and put lines are skipped");
  FreeSources(g);
  FreePrototypes(c);
  c.nextprototype = 0;
  c.nextslot = 0;

  // Pass 1: count the prototypes.
  // Each prototype's given start and the nodes it is put on, for its start.
  std::vector<pulselaunch> launches;
  if (RunPass(c, sectionpass::countmakes, sectionstart, launches) != 1) {
    CompileLog(c, "warning : the file ends inside the $$sources section : a \"$$measurements\" header must "
                  "follow it, even with no measurement\n");
    CompileLog(c, "error : premature end of file\n");
    FreeCompiledData(c, true, true, false);
    return false;
  }
  SeekDescription(c, sectionstart);
  c.sourcenames.assign(static_cast<size_t>(c.nprototypes), kstring());
  c.sourceoffsets.assign(static_cast<size_t>(c.nprototypes), -1);
  c.prototypes.assign(static_cast<size_t>(c.nprototypes), simsource{});
  launches.assign(static_cast<size_t>(c.nprototypes), pulselaunch{});

  // Pass 2: make every prototype.
  int outcome = RunPass(c, sectionpass::parsemakes, sectionstart, launches);
  if (outcome != 1) {
    if (outcome == 0) CompileLog(c, "error : premature end of file\n");
    FreePrototypes(c);
    FreeCompiledData(c, true, true, false);
    return false;
  }
  SeekDescription(c, sectionstart);

  // Pass 3: place them, then settle each start against the nodes it launches at.
  outcome = RunPass(c, sectionpass::parseputs, sectionstart, launches);
  const bool settled = outcome == 1 && SettlePulseStarts(c, launches);
  FreePrototypes(c);
  if (!settled) {
    if (outcome == 0) CompileLog(c, "error : premature end of file\n");
    FreeSources(g);
    c.nextslot = 0;
    FreeCompiledData(c, true, true, false);
    return false;
  }
  // Without a source node the fields start at zero and stay there.
  if (g.nsources == 0)
    CompileLog(c, "warning : no source is put on the grid : nothing injects a wave, so the fields stay zero\n");
  WarnUnexpectedHeader(c, c.lineoffset, "measurements",
                       "the lines after it are read as measurements, where all but measure lines are skipped");
  return true;
}

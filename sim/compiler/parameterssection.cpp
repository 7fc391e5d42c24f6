#include "parameterssection.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "colourscale.h"
#include "gridbudget.h"
#include "compilerlines.h"
#include "diagnosticlines.h"
#include "physicalconstants.h"

namespace {

// f32 time span over f32 step, truncated toward zero; saturates instead of
// overflowing the 32-bit count.
int32_t StepCount(float finaltime, float tpitch) {
  const float steps = finaltime / tpitch;
  if (!(steps < 2147483648.0f)) return steps != steps ? 0 : INT32_MAX;
  return static_cast<int32_t>(steps);
}

int32_t AbsoluteCount(int32_t n) { return n == INT32_MIN ? INT32_MAX : std::abs(n); }

bool PositivePitch(float pitch) { return pitch > 0 && std::isfinite(pitch); }

void ResetParameters(simcompiler& compiler) {
  simgrid& g = *compiler.grid;
  g.nnodesx = g.nnodesy = g.nnodesz = 0;
  g.xpitch = g.ypitch = g.zpitch = 0;
  g.tpitch = 0;
  g.finaltime = 0;
  g.ntimesteps = 0;
  std::free(g.colourpoints);
  g.colourpoints = nullptr;
  g.ncolourpoints = 0;
  g.colourmin = 0;
  g.colourmax = 1;
  compiler.model->outputbase = kstring::Concat(compiler.folder, kstring("simulation"));
  compiler.verbose = 1;
}

// The time span counts as its absolute value (ResolveTimespan); a negative
// one is most likely a mistake, so it runs as resolved but is said.
void WarnNegativeSpan(simcompiler& compiler, const char* key, float value) {
  if (value < 0)
    CompileLog(compiler, "warning : expected a positive %s, found %g : %g is used\n", key, value, -value);
}

// One key line (two words or more). False when the section must fail.
bool InterpretKey(simcompiler& compiler, kstring& scalename, int64_t& scaleline) {
  simgrid& g = *compiler.grid;
  const kstring& value = compiler.words[1];
  if (KeywordIs(compiler, "nnodesx")) ScanInt(value, g.nnodesx);
  else if (KeywordIs(compiler, "nnodesy")) ScanInt(value, g.nnodesy);
  else if (KeywordIs(compiler, "nnodesz")) ScanInt(value, g.nnodesz);
  else if (KeywordIs(compiler, "ntimesteps")) {
    if (ScanInt(value, g.ntimesteps) && g.ntimesteps < 0)
      CompileLog(compiler, "warning : expected a positive ntimesteps, found %d : %d steps are run\n", g.ntimesteps,
                 AbsoluteCount(g.ntimesteps));
  } else if (KeywordIs(compiler, "pitch")) {
    if (ScanFloat(value, g.xpitch)) g.ypitch = g.zpitch = g.xpitch;
  } else if (KeywordIs(compiler, "xpitch")) ScanFloat(value, g.xpitch);
  else if (KeywordIs(compiler, "ypitch")) ScanFloat(value, g.ypitch);
  else if (KeywordIs(compiler, "zpitch")) ScanFloat(value, g.zpitch);
  else if (KeywordIs(compiler, "tpitch")) {
    if (ScanFloat(value, g.tpitch)) WarnNegativeSpan(compiler, "tpitch", g.tpitch);
  } else if (KeywordIs(compiler, "finaltime")) {
    if (ScanFloat(value, g.finaltime)) WarnNegativeSpan(compiler, "finaltime", g.finaltime);
  } else if (KeywordIs(compiler, "output")) {
    compiler.model->outputbase = kstring::Concat(compiler.folder, value);
    if (!CheckOutputBase(compiler.model->outputbase)) {
      CompileLog(compiler,
                 "error : output base name is invalid, impossible to write %s_[stuff]\n\tThe path "
                 "is likely to be invalid (does the folder exist?).\n",
                 compiler.model->outputbase.data);
      return false;
    }
  } else if (KeywordIs(compiler, "verbose")) {
    compiler.verbose = LineContains(value, "true") ? 1 : 0;
  } else if (KeywordIs(compiler, "colorscale")) {
    if (!kstring::Equals(value, kstring("default"))) scalename = value;
    scaleline = compiler.diagnosticoffset;
    if (compiler.wordcount >= 3) ScanFloat(compiler.words[2], g.colourmax);
    if (compiler.wordcount >= 4) ScanFloat(compiler.words[3], g.colourmin);
  }
  return true;
}

// The required keys, in order; false at the first missing one.
bool CheckRequiredKeys(simcompiler& compiler) {
  simgrid& g = *compiler.grid;
  if (g.nnodesx == 0) return CompileLog(compiler, "error : unable to read nnodesx\n"), false;
  if (g.nnodesy == 0) return CompileLog(compiler, "error : unable to read nnodesy\n"), false;
#if ORVANE_DIMS == 3
  if (g.nnodesz == 0) return CompileLog(compiler, "error : unable to read nnodesz\n"), false;
#else
  if (g.nnodesz != 0 && g.nnodesz != 1)
    CompileLog(compiler, "warning : ignored nnodesz since simulation is 2D\n");
  g.nnodesz = 1;
#endif
  // A pitch must be a positive length; zero, negative or unreadable is the same error.
  if (!PositivePitch(g.xpitch)) return CompileLog(compiler, "error : unable to read xpitch\n"), false;
  if (!PositivePitch(g.ypitch)) return CompileLog(compiler, "error : unable to read ypitch\n"), false;
#if ORVANE_DIMS == 3
  if (!PositivePitch(g.zpitch)) return CompileLog(compiler, "error : unable to read zpitch\n"), false;
#else
  if (g.zpitch != 0) CompileLog(compiler, "warning : ignored zpitch since simulation is 2D\n");
  g.zpitch = g.xpitch;
#endif
  return true;
}

}  // namespace

double StabilityLimit(const simgrid& g) {
  const double x = g.xpitch, y = g.ypitch;
  double sum = 1.0 / (x * x) + 1.0 / (y * y);
#if ORVANE_DIMS == 3
  const double z = g.zpitch;
  sum += 1.0 / (z * z);
#endif
  return 1.0 / (static_cast<double>(SPEED_OF_LIGHT) * std::sqrt(sum));
}

double MediumStabilityLimit(const simgrid& g, double epsilon_r, double mu_r) {
  return StabilityLimit(g) * std::sqrt(epsilon_r * mu_r);
}

bool StepTooLongForMedium(const simgrid& g, double epsilon_r, double mu_r) {
  const double step = g.tpitch;
  return step <= StabilityLimit(g) && step > MediumStabilityLimit(g, epsilon_r, mu_r);
}

void WarnStepTooLongForMedium(simcompiler& c, double epsilon_r, double mu_r, const char* medium) {
  const simgrid& g = *c.grid;
  if (!StepTooLongForMedium(g, epsilon_r, mu_r)) return;
  CompileLog(c,
             "warning : tpitch %g is above the stability limit %g of %s, in which waves travel faster than "
             "light; the fields will diverge\n",
             g.tpitch, MediumStabilityLimit(g, epsilon_r, mu_r), medium);
}

bool ResolveTimespan(simcompiler& compiler) {
  simgrid& g = *compiler.grid;
  // An infinite or not-a-number step or span would turn every field into NaN.
  if (!std::isfinite(g.tpitch)) {
    CompileLog(compiler, "error : unable to read tpitch\n");
    return false;
  }
  if (!std::isfinite(g.finaltime)) {
    CompileLog(compiler, "error : unable to read finaltime\n");
    return false;
  }
  g.tpitch = std::fabs(g.tpitch);
  g.finaltime = std::fabs(g.finaltime);
  g.ntimesteps = AbsoluteCount(g.ntimesteps);
  if (g.finaltime == 0 && g.ntimesteps == 0) {
    CompileLog(compiler,
               "error : unable to determine simulation timespan.\n\tYou must specify either "
               "ntimesteps (int) or finaltime (real)\n");
    return false;
  }
  if (g.tpitch != 0) {
    if (g.finaltime != 0) {
      if (g.ntimesteps != 0 && compiler.verbose)
        CompileLog(compiler, "warning : ntimesteps ignored because finaltime was specified\n");
      g.ntimesteps = StepCount(g.finaltime, g.tpitch);
    } else {
      g.finaltime = static_cast<float>(g.ntimesteps) * g.tpitch;
    }
    return true;
  }
  if (g.finaltime != 0 && g.ntimesteps != 0) {
    g.tpitch = g.finaltime / static_cast<float>(g.ntimesteps);
    if (compiler.verbose)
      CompileLog(compiler,
                 "warning : guessed tpitch through ntimesteps and finaltime.\n\tYoushould specify "
                 "either ntimesteps or finaltime, but not both.\n");
    return true;
  }
  // Courant limit with a margin, the same sqrt(3) factor in both builds.
  const double minpitch = std::fmin(std::fmin(g.xpitch, g.ypitch), g.zpitch);
  const double margin = 0.99f;
  const double root3 = std::sqrt(static_cast<double>(3.0f));
  g.tpitch = static_cast<float>(margin * minpitch / (root3 * static_cast<double>(SPEED_OF_LIGHT)));
  if (g.ntimesteps != 0) g.finaltime = static_cast<float>(g.ntimesteps) * g.tpitch;
  else g.ntimesteps = StepCount(g.finaltime, g.tpitch);
  return true;
}

void EchoParameters(simcompiler& compiler) {
  const simgrid& g = *compiler.grid;
  CompileLog(compiler, "Simulation base name is : %s\n", compiler.model->outputbase.data);
  CompileLog(compiler,
             "Following parameters will be used for simulation :\n"
             "\t(nnnodesx, nnodesy, nnodesz) : (%d, %d, %d)\n"
             "\t(xpitch, ypitch, zpitch, tpitch) : (%g, %g, %g, %g)\n"
             "\tfinaltime : %g, ntimesteps : %d\n",
             g.nnodesx, g.nnodesy, g.nnodesz, g.xpitch, g.ypitch, g.zpitch, g.tpitch, g.finaltime,
             g.ntimesteps);
}

bool CheckOutputBase(const kstring& base) {
  const kstring probe = kstring::Concat(base, kstring("_foo"));
  if (FILE* existing = std::fopen(probe.data, "r")) {
    std::fclose(existing);
    return true;
  }
  FILE* created = std::fopen(probe.data, "w");
  if (!created) return false;
  std::fclose(created);
  std::remove(probe.data);
  return true;
}

namespace {

// A grid whose planes cannot fit in memory is refused before its nodes are
// allocated, with its size in the log. Counts of 0 or less are left to the
// node allocation, which reports them.
bool GridFits(simcompiler& compiler) {
  const simgrid& g = *compiler.grid;
  if (g.nnodesx <= 0 || g.nnodesy <= 0 || (ORVANE_DIMS == 3 && g.nnodesz <= 0)) return true;
  const double bytes = GridPlaneBytes(g);
  const double budget = GridMemoryBudget();
  if (bytes <= budget) return true;
  CompileLog(compiler,
             "error : the grid of %d x %d x %d nodes needs %.0f bytes (%.3g GB) for its nodes and "
             "fields, more than the %.0f bytes (%.3g GB) of memory available\n",
             g.nnodesx, g.nnodesy, ORVANE_DIMS == 3 ? g.nnodesz : 1, bytes, bytes / 1e9, budget,
             budget / 1e9);
  return false;
}

}  // namespace

bool ReadParametersSection(simcompiler& compiler) {
  ResetParameters(compiler);
  kstring scalename;
  int64_t scaleline = -1;  // the colorscale line, named if its file cannot be read
  CompileLog(compiler, "\n$$parameters\n");

  kstring line;
  for (;;) {
    if (!ReadDescriptionLine(compiler, line)) {
      CompileLog(compiler, "error : premature end of file\n");
      return false;
    }
    if (line.length == 0) continue;
    if (line.data[0] == '$') {
      if (!LineContains(line, "$$")) continue;
      if (LineContains(line, "parameters")) continue;
      SeekToLineStart(compiler);
      break;
    }
    SplitWords(compiler, line);
    const bool ok = compiler.wordcount < 2 || InterpretKey(compiler, scalename, scaleline);
    FreeWords(compiler);
    if (!ok) return false;
  }

  if (!CheckRequiredKeys(compiler)) return false;
  if (!ResolveTimespan(compiler)) return false;
  simgrid& g = *compiler.grid;
  // A time step above the stability limit is the user's choice, but the fields will grow without bound.
  const double limit = StabilityLimit(g);
  if (static_cast<double>(g.tpitch) > limit)
    CompileLog(compiler,
               "warning : tpitch %g is above the stability limit %g of the space steps; the fields "
               "will diverge\n",
               g.tpitch, limit);
  if (compiler.verbose) EchoParameters(compiler);
  g.omega = TWO_PI / g.tpitch;
  if (!GridFits(compiler)) return false;
  if (!AllocateNodes(g)) {
    CompileLog(compiler,
               "error : an unknown bug prevented the node array from being allocated. Simulation "
               "is maybe too big?\n");
    // Node counts that passed the checks above leave memory as the cause.
    if (g.nnodesx > 0 && g.nnodesy > 0 && g.nnodesz > 0) CompileOutOfMemory(compiler, "the node array");
    return false;
  }
  NameDiagnosticLine(compiler, scaleline);
  ReadColourScale(compiler, scalename);
  NameDiagnosticLine(compiler, -1);
  return true;
}

#include "parameterssection.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "colourscale.h"
#include "gridbudget.h"
#include "keywordtypos.h"
#include "compilerlines.h"
#include "linesinplace.h"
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

// Where the keys were given, so that a value found unusable only once the
// section has been read can still name its line. Offsets of description
// lines; -1 for a key never given.
struct keylines {
  std::map<std::string, int64_t> byword;  // the last line of each key word
  int64_t nnodes[3] = {-1, -1, -1};       // the last line setting nnodesx, y, z
  int64_t pitch[3] = {-1, -1, -1};        // ... xpitch, y, z ("pitch" sets all three)
  int64_t ntimesteps = -1, finaltime = -1;
};

constexpr const char* KEY_WORDS[] = {"nnodesx", "nnodesy", "nnodesz", "ntimesteps", "pitch",  "xpitch",    "ypitch",
                                     "zpitch",  "tpitch",  "finaltime", "output",   "verbose", "colorscale"};

// A key given twice is most likely a mistake (a line copied and not
// changed): the later line wins, as it always has, and it is said.
void NoteKeyLine(simcompiler& compiler, keylines& lines) {
  const std::string word = compiler.words[0].c_str();
  bool known = false;
  for (const char* key : KEY_WORDS) known = known || word == key;
  if (!known) return;
  const int64_t here = compiler.diagnosticoffset;
  const auto earlier = lines.byword.find(word);
  if (earlier != lines.byword.end())
    CompileLog(compiler, "warning : parameter \"%s\" is given again, after line %lld : the last one given is used\n",
               word.c_str(), static_cast<long long>(DescriptionLineNumber(compiler, earlier->second)));
  lines.byword[word] = here;
  const char* const axes[3] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a) {
    if (word == std::string("nnodes") + axes[a]) lines.nnodes[a] = here;
    if (word == "pitch" || word == std::string(axes[a]) + "pitch") lines.pitch[a] = here;
  }
  if (word == "ntimesteps") lines.ntimesteps = here;
  if (word == "finaltime") lines.finaltime = here;
}

// Node counts and space steps that cannot make a grid fail the section with
// texts that name no line ("unable to read nnodesx", or a failed node
// allocation for a negative count); the line that gave the value is named
// here first.
void WarnUnusableGridKeys(simcompiler& compiler, const keylines& lines) {
  const simgrid& g = *compiler.grid;
  const int32_t counts[3] = {g.nnodesx, g.nnodesy, g.nnodesz};
  const float pitches[3] = {g.xpitch, g.ypitch, g.zpitch};
  const char* const axes[3] = {"x", "y", "z"};
  const int axiscount = ORVANE_DIMS == 3 ? 3 : 2;  // the 2D build sets nnodesz and zpitch itself
  for (int a = 0; a < axiscount; ++a) {
    if (counts[a] <= 0 && lines.nnodes[a] >= 0) {
      NameDiagnosticLine(compiler, lines.nnodes[a]);
      CompileLog(compiler, "warning : expected a positive nnodes%s, found %d : a grid needs at least one node along each axis\n",
                 axes[a], counts[a]);
    }
  }
  for (int a = 0; a < axiscount; ++a) {
    if (!PositivePitch(pitches[a]) && lines.pitch[a] >= 0) {
      NameDiagnosticLine(compiler, lines.pitch[a]);
      CompileLog(compiler, "warning : expected a positive %spitch, found %g : a space step is a length above 0\n",
                 axes[a], pitches[a]);
    }
  }
  NameDiagnosticLine(compiler, -1);
}

// No step to run: neither a step count nor a time span, or a final time
// shorter than one step. The error names no line; the value that caused it
// is named here first.
void WarnNoStep(simcompiler& compiler, const keylines& lines) {
  const simgrid& g = *compiler.grid;
  if (g.finaltime != 0) {
    NameDiagnosticLine(compiler, lines.finaltime);
    CompileLog(compiler,
               "warning : expected a finaltime of at least one tpitch (%g s), found %g s : it makes 0 steps, and a "
               "run needs at least one step\n",
               g.tpitch, g.finaltime);
    NameDiagnosticLine(compiler, -1);
    return;
  }
  if (lines.ntimesteps >= 0) {
    NameDiagnosticLine(compiler, lines.ntimesteps);
    CompileLog(compiler, "warning : expected a positive ntimesteps, found 0 : a run needs at least one step\n");
  }
  if (lines.finaltime >= 0) {
    NameDiagnosticLine(compiler, lines.finaltime);
    CompileLog(compiler, "warning : expected a positive finaltime, found 0 : a run needs a time span\n");
  }
  NameDiagnosticLine(compiler, -1);
}

// The bounds come upper first; the other way round nothing blends: values
// below MIN take the first colour and every other value the last.
void WarnReversedColourScale(simcompiler& compiler, int64_t scaleline) {
  const simgrid& g = *compiler.grid;
  if (!(g.colourmax < g.colourmin)) return;
  NameDiagnosticLine(compiler, scaleline);
  CompileLog(compiler,
             "warning : colorscale MAX %g is below its MIN %g : the upper bound comes first (colorscale FILE MAX "
             "MIN); as given, values below %g take the first colour and all others the last, with no blend\n",
             g.colourmax, g.colourmin, g.colourmin);
  NameDiagnosticLine(compiler, -1);
}

// How each key line reads: words after these values are dropped.
struct keyform {
  const char* key;
  uint32_t words;  // the keyword included
  const char* form;
};
constexpr keyform KEY_FORMS[] = {
    {"nnodesx", 2, "nnodesx COUNT"},         {"nnodesy", 2, "nnodesy COUNT"},
    {"nnodesz", 2, "nnodesz COUNT"},         {"ntimesteps", 2, "ntimesteps COUNT"},
    {"pitch", 2, "pitch LENGTH"},            {"xpitch", 2, "xpitch LENGTH"},
    {"ypitch", 2, "ypitch LENGTH"},          {"zpitch", 2, "zpitch LENGTH"},
    {"tpitch", 2, "tpitch SECONDS"},         {"finaltime", 2, "finaltime SECONDS"},
    {"output", 2, "output NAME, a name with blanks in quotes"},
    {"verbose", 2, "verbose true|false"},   {"colorscale", 4, "colorscale FILE [MAX [MIN]]"},
};

void WarnWordsAfterKeyValues(simcompiler& compiler) {
  for (const keyform& k : KEY_FORMS)
    if (KeywordIs(compiler, k.key)) WarnWordsAfterValues(compiler, k.words, k.form);
}

// Only a word containing "true" switches the echo on; "verbose 1" or
// "verbose yes" meant it on and switch it off, with the warnings that come
// with the echo.
void WarnVerboseWord(simcompiler& compiler, const kstring& value) {
  if (LineContains(value, "true")) return;
  for (const char* off : {"false", "0", "no", "off"})
    if (kstring::Equals(value, kstring(off))) return;
  CompileLog(compiler,
             "warning : verbose \"%s\" switches the echo off, and the warnings that come with it : only a word "
             "containing \"true\" switches it on (verbose true)\n",
             value.c_str());
}

// A time span meant in nanoseconds and written in seconds makes a run of
// hundreds of millions of steps (the count is held at 2^31 - 1): the count
// is said when the span alone makes more than this many.
constexpr double MANY_STEPS = 1e7;

void WarnManyStepsFromSpan(simcompiler& compiler, const keylines& lines, bool spanmakescount) {
  const simgrid& g = *compiler.grid;
  if (!spanmakescount || lines.finaltime < 0 || !(g.tpitch > 0)) return;
  const double steps = static_cast<double>(g.finaltime) / static_cast<double>(g.tpitch);
  if (!(steps > MANY_STEPS)) return;
  NameDiagnosticLine(compiler, lines.finaltime);
  if (g.ntimesteps == INT32_MAX)
    CompileLog(compiler,
               "warning : finaltime %g s makes %.3g steps of tpitch %g s, more than a run counts : the count is "
               "held at %d (finaltime is in seconds : 1e-9 is 1 ns)\n",
               g.finaltime, steps, g.tpitch, INT32_MAX);
  else
    CompileLog(compiler,
               "warning : finaltime %g s makes %d steps of tpitch %g s : a very long run (finaltime is in seconds : "
               "1e-9 is 1 ns)\n",
               g.finaltime, g.ntimesteps, g.tpitch);
  NameDiagnosticLine(compiler, -1);
}

// A line of another section's keyword is skipped here as a comment. It is
// said once the section is read, unless the $$materials header is missing
// (then the materials section says that, and why the lines were skipped).
struct foreignline {
  int64_t offset;
  std::string keyword;
};

void NoteForeignLine(simcompiler& compiler, std::vector<foreignline>& foreign) {
  if (compiler.wordcount >= 2 && SectionOfKeyword(compiler.words[0]) &&
      std::string(SectionOfKeyword(compiler.words[0])) != "parameters")
    foreign.push_back({compiler.diagnosticoffset, compiler.words[0].c_str()});
}

void WarnForeignLines(simcompiler& compiler, const std::vector<foreignline>& foreign, const kstring& ending) {
  if (!LineContains(ending, "materials")) return;
  for (const foreignline& f : foreign) {
    NameDiagnosticLine(compiler, f.offset);
    SplitWords(compiler, DescriptionLineText(compiler, f.offset));
    WarnKeywordOfAnotherSection(compiler, "parameters");
    FreeWords(compiler);
  }
  NameDiagnosticLine(compiler, -1);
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
    WarnVerboseWord(compiler, value);
  } else if (KeywordIs(compiler, "colorscale")) {
    if (!kstring::Equals(value, kstring("default"))) scalename = value;
    scaleline = compiler.diagnosticoffset;
    if (compiler.wordcount >= 3) ScanFloat(compiler.words[2], g.colourmax);
    if (compiler.wordcount >= 4) ScanFloat(compiler.words[3], g.colourmin);
  } else {
    const auto number = [](const simcompiler& c) { return WordIsNumber(c, 1); };
    static const misspeltkeyword NUMBER_KEYS[] = {
        {"nnodesx", number}, {"nnodesy", number}, {"nnodesz", number}, {"ntimesteps", number},
        {"pitch", number},   {"xpitch", number},  {"ypitch", number},  {"zpitch", number},
        {"tpitch", number},  {"finaltime", number}};
    WarnMisspeltKeyword(compiler, NUMBER_KEYS, std::size(NUMBER_KEYS), "parameters");
  }
  WarnWordsAfterKeyValues(compiler);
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

bool ResolveTimespan(simcompiler& compiler, const std::function<void()>& saywhy) {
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
    // Nothing to resolve: the step stays as given.
  } else if (g.tpitch != 0) {
    if (g.finaltime != 0) {
      if (g.ntimesteps != 0 && compiler.verbose)
        CompileLog(compiler, "warning : ntimesteps ignored because finaltime was specified\n");
      g.ntimesteps = StepCount(g.finaltime, g.tpitch);
    } else {
      g.finaltime = static_cast<float>(g.ntimesteps) * g.tpitch;
    }
  } else if (g.finaltime != 0 && g.ntimesteps != 0) {
    g.tpitch = g.finaltime / static_cast<float>(g.ntimesteps);
    if (compiler.verbose)
      CompileLog(compiler,
                 "warning : guessed tpitch through ntimesteps and finaltime.\n\tYoushould specify "
                 "either ntimesteps or finaltime, but not both.\n");
  } else {
    // Courant limit with a margin, the same sqrt(3) factor in both builds.
    const double minpitch = std::fmin(std::fmin(g.xpitch, g.ypitch), g.zpitch);
    const double margin = 0.99f;
    const double root3 = std::sqrt(static_cast<double>(3.0f));
    g.tpitch = static_cast<float>(margin * minpitch / (root3 * static_cast<double>(SPEED_OF_LIGHT)));
    if (g.ntimesteps != 0) g.finaltime = static_cast<float>(g.ntimesteps) * g.tpitch;
    else g.ntimesteps = StepCount(g.finaltime, g.tpitch);
  }
  // One rule for a span of no step, whether none was given, a count of 0,
  // or a final time shorter than one step: a run of 0 steps would finish at
  // once having computed nothing.
  if (g.ntimesteps == 0) {
    if (saywhy) saywhy();
    CompileLog(compiler,
               "error : unable to determine simulation timespan.\n\tYou must specify either "
               "ntimesteps (int) or finaltime (real)\n");
    return false;
  }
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
  const memorylimit limit = GridMemoryLimit();
  const double budget = limit.bytes;
  if (bytes <= budget) return true;
  CompileLog(compiler,
             "error : the grid of %d x %d x %d nodes needs %.0f bytes (%.3g GB) for its nodes and "
             "fields, more than the %.0f bytes (%.3g GB) of memory available, which is %s\n",
             g.nnodesx, g.nnodesy, ORVANE_DIMS == 3 ? g.nnodesz : 1, bytes, bytes / 1e9, budget,
             budget / 1e9, limit.what);
  kstring failure;
  failure.Format("not enough memory for the grid : it needs %.3g GB, more than the %.3g GB available, which is %s",
                 300, bytes / 1e9, budget / 1e9, limit.what);
  compiler.failure = failure;
  compiler.memoryfailed = 1;
  return false;
}

// Why the node array could not be made; the node counts are checked first,
// so what remains is memory.
void ReportNodeArrayRefused(simcompiler& compiler) {
  const simgrid& g = *compiler.grid;
  if (g.nnodesx <= 0 || g.nnodesy <= 0 || g.nnodesz <= 0)
    CompileLog(compiler,
               "error : the grid of %d x %d x %d nodes has no node array : a grid needs at least one node along "
               "each axis\n",
               g.nnodesx, g.nnodesy, g.nnodesz);
  else if (static_cast<int64_t>(g.nnodesy) * g.nnodesz > INT32_MAX)
    CompileLog(compiler,
               "error : the grid of %d x %d x %d nodes is too large : nnodesy x nnodesz must be at most %d\n",
               g.nnodesx, g.nnodesy, g.nnodesz, INT32_MAX);
  else
    CompileOutOfMemory(compiler, "the node array");
}

}  // namespace

bool ReadParametersSection(simcompiler& compiler) {
  ResetParameters(compiler);
  kstring scalename;
  int64_t scaleline = -1;  // the colorscale line, named if its file cannot be read
  keylines lines;
  bool anykey = false;
  bool headerseen = false;  // the $$parameters header, which may be left out
  std::vector<foreignline> foreign;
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
      if (LineContains(line, "parameters")) {
        if (headerseen) WarnHeaderInsideSection(compiler, line, "parameters");
        headerseen = true;
        continue;
      }
      // Sections come in a fixed order: a section header before any
      // parameter most likely stands before the $$parameters section.
      if (!anykey)
        CompileLog(compiler,
                   "warning : the $$parameters section ends at the header \"%s\" before any parameter : the "
                   "sections must come in the order $$parameters, $$materials, $$geometry, $$limits, $$sources, "
                   "$$measurements\n",
                   line.c_str());
      WarnForeignLines(compiler, foreign, line);
      SeekToLineStart(compiler);
      break;
    }
    SplitWords(compiler, line);
    if (compiler.wordcount >= 2) {
      NoteKeyLine(compiler, lines);
      anykey = anykey || lines.byword.count(compiler.words[0].c_str()) > 0;
      NoteForeignLine(compiler, foreign);
    }
    const bool ok = compiler.wordcount < 2 || InterpretKey(compiler, scalename, scaleline);
    FreeWords(compiler);
    if (!ok) return false;
  }

  WarnUnusableGridKeys(compiler, lines);
  if (!CheckRequiredKeys(compiler)) return false;
  simgrid& g = *compiler.grid;
  // The step count comes from the span unless a count is given and the step is not.
  const bool spanmakescount = g.finaltime != 0 && !(g.tpitch == 0 && g.ntimesteps != 0);
  if (!ResolveTimespan(compiler, [&] { WarnNoStep(compiler, lines); })) return false;
  WarnManyStepsFromSpan(compiler, lines, spanmakescount);
  WarnReversedColourScale(compiler, scaleline);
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
    ReportNodeArrayRefused(compiler);
    return false;
  }
  NameDiagnosticLine(compiler, scaleline);
  ReadColourScale(compiler, scalename);
  NameDiagnosticLine(compiler, -1);
  return true;
}

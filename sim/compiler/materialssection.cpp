#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "compilerlines.h"
#include "diagnosticlines.h"
#include "linesinplace.h"
#include "materials.h"
#include "parameterssection.h"
#include "keywordtypos.h"
#include "sectionheaders.h"

namespace {

int32_t AbsoluteCount(int32_t n) { return n == INT32_MIN ? INT32_MAX : (n < 0 ? -n : n); }

// An earlier material of either kind with this name fails the line.
bool NameIsFree(simcompiler& c, const kstring& name) {
  for (int32_t i = 0; i < c.nconstant; ++i)
    if (kstring::Equals(c.constantnames[i], name)) {
      CompileLog(c, "error : name %s is already mapped to [constant index] material #%d", name.data, i);
      return false;
    }
  for (int32_t i = 0; i < c.narbitrary; ++i)
    if (kstring::Equals(c.arbitrarynames[i], name)) {
      CompileLog(c, "error : name %s is already mapped to arbitrary index material #%d", name.data, i);
      return false;
    }
  return true;
}

bool ColourInUse(const simcompiler& c, uint32_t colour) {
  for (const auto& entry : c.colourmap)
    if (entry.second == colour) return true;
  return false;
}

struct colourchoice {
  uint32_t colour;     // 0xAABBGGRR stored in the colour map
  bool given;          // the line had a readable colour word
  uint32_t requested;  // that word as RRGGBB
  bool changed;        // the requested colour was taken
};

// Colour of a new material: the requested one when still free, else a free one.
colourchoice AssignColour(simcompiler& c, int32_t code, uint32_t wordindex) {
  colourchoice choice{0, false, 0, false};
  if (wordindex < c.wordcount) choice.given = ScanHex(c.words[wordindex], choice.requested);
  // "3050c" reads as 03050c, a colour other than the one meant.
  if (choice.given && c.words[wordindex].length != 6) {
    char readas[16];
    std::snprintf(readas, sizeof readas, "%06x", choice.requested);
    WarnMisreadWord("a colour RRGGBB of six hexadecimal digits", c.words[wordindex], readas);
  }
  if (choice.given && !ColourInUse(c, ColourFromRrggbb(choice.requested))) {
    choice.colour = ColourFromRrggbb(choice.requested);
  } else {
    choice.colour = ChooseFreeColour(code, c.colourmap);
    choice.changed = choice.given;
  }
  c.colourmap[code] = choice.colour;
  return choice;
}

float WordAsFloat(const simcompiler& c, uint32_t index, float fallback) {
  float value = fallback;
  if (index < c.wordcount) ScanFloat(c.words[index], value);
  return value;
}

// A side of a material without poles is a plain medium: its relative
// permittivity (or permeability) must be positive, or the constant update
// makes growing or undefined fields, and its loss a number. Sides with poles
// are left to their poles. False, with the message, for the first bad value.
bool MediumConstantsUsable(simcompiler& c, const char* kind, int32_t index, const kstring& name, bool epsside,
                           float epsilon_r, float sigma, bool muside, float mu_r, float nu) {
  struct constant {
    bool checked;
    float value;
    const char* what;
    bool positive;
  };
  const constant constants[] = {
      {epsside, epsilon_r, "relative permittivity", true},
      {epsside, sigma, "conductivity", false},
      {muside, mu_r, "relative permeability", true},
      {muside, nu, "magnetic loss", false},
  };
  for (const constant& k : constants) {
    if (!k.checked) continue;
    if (k.positive ? (k.value > 0.0f && std::isfinite(k.value)) : std::isfinite(k.value)) continue;
    CompileLog(c, "error : %s %g of %s material #%d (%s) must be a %s number\n", k.what, k.value, kind, index,
               name.data, k.positive ? "positive" : "finite");
    return false;
  }
  return true;
}

// A negative conductivity or magnetic loss feeds the fields instead of
// damping them: they grow without bound.
void WarnNegativeLosses(simcompiler& c, const char* kind, int32_t index, const kstring& name, bool epsside,
                        float sigma, bool muside, float nu) {
  if (epsside && sigma < 0)
    CompileLog(c,
               "warning : conductivity %g of %s material #%d (%s) is negative : the fields grow in it instead of "
               "being damped, and the run diverges\n",
               sigma, kind, index, name.data);
  if (muside && nu < 0)
    CompileLog(c,
               "warning : magnetic loss %g of %s material #%d (%s) is negative : the fields grow in it instead of "
               "being damped, and the run diverges\n",
               nu, kind, index, name.data);
}

bool SixHexDigits(const kstring& word) {
  if (word.length != 6) return false;
  for (uint32_t i = 0; i < 6; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(word.data[i]))) return false;
  return true;
}

bool ReadsWholeAsNumber(const kstring& word) {
  float value = 0;
  int used = 0;
  return std::sscanf(word.c_str(), "%g%n", &value, &used) == 1 && static_cast<uint32_t>(used) == word.length;
}

// A line without its colour word whose last value reads like a colour (six
// digits, as 303030) most likely lost a value before it: the colour was
// read as that value. A colour with letters is a misread number already.
void WarnColourInValuePlace(simcompiler& c, uint32_t last, const char* what, const char* kind, int32_t index,
                            const kstring& name, const char* form) {
  if (last + 1 != c.wordcount || !SixHexDigits(c.words[last]) || !ReadsWholeAsNumber(c.words[last])) return;
  CompileLog(c,
             "warning : the %s of %s material #%d (%s) is read from \"%s\", which looks like a colour RRGGBB : a "
             "value is most likely missing before it (%s), and the material gets a default colour\n",
             what, kind, index, name.data, c.words[last].c_str(), form);
}

constexpr const char* MATERIAL_FORM = "material NAME EPSILON_R SIGMA MU_R NU [COLOUR]";
constexpr const char* ARBITRARY_FORM =
    "arbitrary_material NAME N_EPS N_MU EPSILON_R MU_R [SIGMA if N_EPS is 0] [NU if N_MU is 0] [COLOUR]";

// A medium in which waves travel faster than light needs a shorter step than
// vacuum; the run diverges otherwise, so the log says so like the parameters
// section does for vacuum. Sides with poles are left to their poles.
void WarnStepTooLong(simcompiler& c, const char* kind, int32_t index, const kstring& name, float epsilon_r,
                     float mu_r) {
  const std::string medium =
      std::string(kind) + " material #" + std::to_string(index) + " (" + (name.data ? name.data : "") + ")";
  WarnStepTooLongForMedium(c, epsilon_r, mu_r, medium.c_str());
}

// A pole a whose real part is above 0 grows instead of decaying: the
// fields of the material grow without bound.
void WarnUnstablePole(simcompiler& c, const simarbitrarymaterial& m, int32_t p, int32_t index, const kstring& name) {
  if (!(m.apr[p] > 0)) return;
  const bool electric = p < m.neps;
  CompileLog(c,
             "warning : %s pole %d of arbitrary material #%d (%s) has Re(a) = %g, above 0 : the pole is unstable and "
             "the fields grow without bound (a damped pole has Re(a) below 0)\n",
             electric ? "epsilon" : "mu", electric ? p + 1 : p - m.neps + 1, index, name.data, m.apr[p]);
}

// Pole lines follow their "arbitrary_material" line; comment lines between
// them are skipped. A pole line of too few values, another material's line,
// a section header or the end of the file while poles are outstanding fail
// the material, naming it and its line: reading on would take the next
// material's pole lines for these.
bool ReadPoles(simcompiler& c, simarbitrarymaterial& m, int32_t index, const kstring& name) {
  const int32_t poles = PoleCount(m);
  const int64_t materialline = c.lineoffset;
  const auto missing = [&](int32_t found, const std::string& reason) {
    NameDiagnosticLine(c, materialline);
    CompileLog(c,
               "error : arbitrary material #%d (%s) expects %d pole line(s) (pole APR API CPR CPI) right after its "
               "line, found %d : %s\n",
               index, name.data, poles, found, reason.c_str());
    return false;
  };
  kstring line;
  for (int32_t p = 0; p < poles;) {
    if (!ReadDescriptionLine(c, line, SHORT_LINE_LIMIT)) return missing(p, "premature end of file");
    const std::string number = std::to_string(DescriptionLineNumber(c, c.lineoffset));
    if (IsHeaderLine(line)) return missing(p, "line " + number + " is the section header \"" + line.c_str() + "\"");
    const std::vector<kstring> words = kstring::Tokenize(line);
    const bool pole = !words.empty() && kstring::Equals(words[0], kstring("pole"));
    if (!pole && words.size() >= 2 &&
        (kstring::Equals(words[0], kstring("material")) || kstring::Equals(words[0], kstring("arbitrary_material"))))
      return missing(p, "line " + number + " begins another material");
    if (!pole) continue;
    if (words.size() < 5) {
      CompileLog(c,
                 "error : pole line %d of arbitrary material #%d (%s) holds %d value(s) : expected pole APR API CPR "
                 "CPI\n",
                 p + 1, index, name.data, static_cast<int>(words.size()) - 1);
      return false;
    }
    m.apr[p] = m.api[p] = m.cpr[p] = m.cpi[p] = 0;
    ScanFloat(words[1], m.apr[p]);
    ScanFloat(words[2], m.api[p]);
    ScanFloat(words[3], m.cpr[p]);
    ScanFloat(words[4], m.cpi[p]);
    WarnWordsAfterValues(c, words, 5, "pole APR API CPR CPI");
    WarnUnstablePole(c, m, p, index, name);
    if (c.verbose) {
      const bool electric = p < m.neps;
      CompileLog(c, electric ? "\tepsilon pole %d - (apr, api, cpr, cpi) : (%g, %g, %g, %g)\n"
                             : "\tmu pole %d - (apr, api, cpr, cpi) : (%g, %g, %g, %g)\n",
                 electric ? p + 1 : p - m.neps + 1, m.apr[p], m.api[p], m.cpr[p], m.cpi[p]);
    }
    ++p;
  }
  return true;
}

void EchoPoleCount(simcompiler& c, int32_t count, const char* side, const char* common) {
  if (count >= 21)
    CompileLog(c, "\tfound %d %s poles. This number seems quite big. Are you sure this is what you meant?\n",
               count, side);
  else if (count >= 1)
    CompileLog(c, "\tfound %d %s poles.\n", count, side);
  else
    CompileLog(c, "\twill use common (%s) formulation for this arbitrary material.\n", common);
}

// A material line past the counted table can only come after pole lines that
// ran beyond the end of the section.
bool SlotCounted(simcompiler& c, int32_t index, int32_t counted, const char* kind) {
  if (index < counted) return true;
  CompileLog(c, "error : %s material #%d is defined after the end of the materials section\n", kind,
             index);
  return false;
}

// A failed material line leaves no material table, name or node plane behind.
void ReleaseMaterials(simcompiler& c) {
  simgrid& g = *c.grid;
  FreeArbitraryMaterials(g);
  std::free(g.arbitrary);
  g.arbitrary = nullptr;
  c.constantnames.clear();
  c.arbitrarynames.clear();
  std::free(g.materials);
  g.materials = nullptr;
  FreeWords(c);
  g.nmaterials = 0;
  g.narbitrary = 0;
  FreeNodePlanes(g);
  std::free(g.colourpoints);
  g.colourpoints = nullptr;
}

// Counting pass: from the section start to the ending header. False at the end of the file.
bool CountMaterials(simcompiler& c) {
  simgrid& g = *c.grid;
  kstring line;
  for (;;) {
    if (!ReadDescriptionLine(c, line)) return false;
    if (line.length == 0) continue;
    if (IsHeaderLine(line)) {
      if (LineContains(line, "materials")) continue;
      return true;
    }
    SplitWords(c, line);
    if (c.wordcount >= 2) {
      if (KeywordIs(c, "material")) ++g.nmaterials;
      else if (KeywordIs(c, "arbitrary_material")) ++g.narbitrary;
    }
    FreeWords(c);
  }
}

void* AllocateTable(int32_t count, size_t itemsize) {
  if (count <= 0) return nullptr;
  void* table = std::calloc(static_cast<size_t>(count), itemsize);
  if (!table) throw std::bad_alloc();
  return table;
}

}  // namespace

bool ParseMaterial(simcompiler& c) {
  simgrid& g = *c.grid;
  if (c.wordcount < 6) {
    CompileLog(c, "error : %d parameter(s) missing for [constant index] material #%d.\n",
               6 - static_cast<int32_t>(c.wordcount), c.nconstant);
    return false;
  }
  const kstring& name = c.words[1];
  if (!NameIsFree(c, name)) return false;
  if (!SlotCounted(c, c.nconstant, g.nmaterials, "[constant index]")) return false;
  const int32_t index = c.nconstant;
  c.constantnames[index] = name;
  const float epsilon_r = WordAsFloat(c, 2, 1), sigma = WordAsFloat(c, 3, 0);
  const float mu_r = WordAsFloat(c, 4, 1), nu = WordAsFloat(c, 5, 0);
  if (!MediumConstantsUsable(c, "[constant index]", index, name, true, epsilon_r, sigma, true, mu_r, nu))
    return false;
  WarnNegativeLosses(c, "[constant index]", index, name, true, sigma, true, nu);
  WarnColourInValuePlace(c, 5, "magnetic loss (nu)", "[constant index]", index, name, MATERIAL_FORM);
  WarnWordsAfterValues(c, 7, MATERIAL_FORM);
  WarnStepTooLong(c, "[constant index]", index, name, epsilon_r, mu_r);
  SetConstantMaterialCoefficients(g, index, epsilon_r, sigma, mu_r, nu);

  const colourchoice colour = AssignColour(c, index, 6);
  if (colour.changed && c.verbose)
    CompileLog(c,
               "warning : color %x for [constant index] material %d (%s) was already allocated.\n"
               "\tChanged to %x\n",
               colour.requested, index, name.data, RrggbbOfColour(colour.colour));
  if (c.verbose) {
    CompileLog(c,
               "Created [constant index] material %s in [constant index] slot %d. Associated color "
               "is %x. Parameters are :\n\t",
               name.data, index, RrggbbOfColour(colour.colour));
    CompileLog(c, "(epsiloninfty, sigma, muinfty, nu) : (%g, %g, %g, %g)\n", epsilon_r, sigma, mu_r, nu);
  }
  ++c.nconstant;
  return true;
}

bool ParseArbitraryMaterial(simcompiler& c) {
  simgrid& g = *c.grid;
  if (c.wordcount < 6) {
    CompileLog(c, "error : %d parameter(s) missing for arbitrary material #%d.\n",
               6 - static_cast<int32_t>(c.wordcount), c.narbitrary);
    return false;
  }
  const kstring name = c.words[1];
  if (!NameIsFree(c, name)) return false;
  if (!SlotCounted(c, c.narbitrary, g.narbitrary, "arbitrary")) return false;
  const int32_t index = c.narbitrary;
  simarbitrarymaterial& m = g.arbitrary[index];
  m = simarbitrarymaterial{};
  c.arbitrarynames[index] = name;
  if (c.verbose) CompileLog(c, "Parsing arbitrary material \"%s\" in slot #%d.\n", name.data, index);

  ScanInt(c.words[2], m.neps);
  ScanInt(c.words[3], m.nmu);
  m.neps = AbsoluteCount(m.neps);
  m.nmu = AbsoluteCount(m.nmu);
  m.epsilon_r = WordAsFloat(c, 4, 1);
  m.mu = WordAsFloat(c, 5, 1);
  if (c.verbose) {
    EchoPoleCount(c, m.neps, "epsilon", "epsilon, sigma");
    EchoPoleCount(c, m.nmu, "mu", "mu, nu");
    if (m.neps == 0 && m.nmu == 0)
      CompileLog(c,
                 "\twarning : using arbitrary materials is expensive. As you have no poles, "
                 "consider using constant index materials instead.\n");
    CompileLog(c, "\tfound epsilon_r = %g, mu_r = %g", m.epsilon_r, m.mu);
  }
  uint32_t next = 6;  // 0-based index of the word after mu_r
  if (m.neps == 0 && next < c.wordcount) {
    m.sigma = WordAsFloat(c, next++, 0);
    if (c.verbose) CompileLog(c, ", sigma = %g", m.sigma);
  }
  if (m.nmu == 0 && next < c.wordcount) {
    m.nu = WordAsFloat(c, next++, 0);
    if (c.verbose) CompileLog(c, ", nu = %g", m.nu);
  }
  if (c.verbose) CompileLog(c, "\n");
  if (!MediumConstantsUsable(c, "arbitrary", index, name, m.neps == 0, m.epsilon_r, m.sigma, m.nmu == 0, m.mu,
                             m.nu))
    return false;
  WarnNegativeLosses(c, "arbitrary", index, name, m.neps == 0, m.sigma, m.nmu == 0, m.nu);
  {
    // The last value read: mu_r, sigma or nu, whichever the pole counts make last.
    const char* const names[] = {"relative permeability (mu_r)", "conductivity (sigma)", "magnetic loss (nu)"};
    const bool sigmaread = m.neps == 0 && next > 6, nuread = m.nmu == 0 && next > (sigmaread ? 7u : 6u);
    WarnColourInValuePlace(c, next - 1, names[nuread ? 2 : (sigmaread ? 1 : 0)], "arbitrary", index, name,
                           ARBITRARY_FORM);
  }
  WarnWordsAfterValues(c, next + 1, ARBITRARY_FORM);
  if (m.neps == 0 && m.nmu == 0) WarnStepTooLong(c, "arbitrary", index, name, m.epsilon_r, m.mu);

  const int32_t code = MakeNodeCode(ArbitraryKind(m.neps, m.nmu), index);
  const colourchoice colour = AssignColour(c, code, next);
  if (colour.given && !colour.changed && c.verbose)
    CompileLog(c, "\tcolor %x will be used for this material\n", RrggbbOfColour(colour.colour));
  if (colour.changed && c.verbose)
    CompileLog(c,
               "\twarning : color %x for arbitrary index material #%d (%s) was already allocated.\n"
               "\tChanged to %x\n",
               colour.requested, index, name.data, RrggbbOfColour(colour.colour));

  const int64_t poles = static_cast<int64_t>(m.neps) + m.nmu;
  if (poles == 0) {
    ++c.narbitrary;
    return true;
  }
  // Pole counts come from the file: a count that cannot be stored fails the
  // line instead of the allocation.
  if (poles <= INT32_MAX / POLE_SLOT_BYTES) {
    for (float** array : {&m.apr, &m.api, &m.cpr, &m.cpi})
      *array = static_cast<float*>(std::calloc(static_cast<size_t>(poles), sizeof(float)));
  }
  if (!m.apr || !m.api || !m.cpr || !m.cpi) {
    CompileLog(c, "error : arbitrary material #%d has too many poles (%lld)\n", index,
               static_cast<long long>(poles));
    return false;
  }
  if (!ReadPoles(c, m, index, name)) return false;
  ++c.narbitrary;
  return true;
}

namespace {

// "materail glass 2.25 ..." would leave glass undefined, and every shape of
// glass painting void.
void WarnMisspeltMaterialKeyword(simcompiler& c) {
  const auto numbers = [](const simcompiler& compiler) { return WordIsNumber(compiler, 2); };
  static const misspeltkeyword KEYWORDS[] = {{"material", numbers}, {"arbitrary_material", numbers}};
  WarnMisspeltKeyword(c, KEYWORDS, std::size(KEYWORDS), "materials");
}

// Pole lines beyond the count of their material's line, or before any
// arbitrary material, belong to none and are skipped.
void WarnStrayPole(simcompiler& c) {
  CompileLog(c,
             "warning : this pole line follows no arbitrary material that expects more poles : it is skipped (an "
             "arbitrary_material line counts its pole lines as N_EPS + N_MU, and they follow it)\n");
}

}  // namespace

bool ReadMaterialsSection(simcompiler& c) {
  simgrid& g = *c.grid;
  CompileLog(c, "\n$$materials\n");
  c.nconstant = c.narbitrary = 0;
  g.nmaterials = g.narbitrary = 0;
  DestroyColourMap(c.colourmap);
  const int64_t sectionstart = c.lineoffset;
  WarnUnexpectedHeader(c, sectionstart, "materials",
                       "the $$materials section is missing or out of place : no material is defined, and the lines "
                       "before this header were read as parameters, where material lines are skipped");

  if (!CountMaterials(c)) {
    CompileLog(c, "error : premature end of file\n");
    return false;
  }
  SeekDescription(c, sectionstart);
  std::free(g.materials);
  std::free(g.arbitrary);
  c.constantnames.assign(static_cast<size_t>(g.nmaterials), kstring());
  c.arbitrarynames.assign(static_cast<size_t>(g.narbitrary), kstring());
  g.materials = static_cast<simmaterial*>(AllocateTable(g.nmaterials, sizeof(simmaterial)));
  g.arbitrary =
      static_cast<simarbitrarymaterial*>(AllocateTable(g.narbitrary, sizeof(simarbitrarymaterial)));

  kstring line;
  for (;;) {
    if (!ReadDescriptionLine(c, line)) {
      CompileLog(c, "error : premature end of file\n");
      ReleaseMaterials(c);
      return false;
    }
    if (line.length == 0) continue;
    if (IsHeaderLine(line)) {
      if (LineContains(line, "materials")) {
        if (c.lineoffset != sectionstart) WarnHeaderInsideSection(c, line, "materials");
        continue;
      }
      SeekToLineStart(c);
      break;
    }
    SplitWords(c, line);
    bool ok = true;
    if (c.wordcount >= 2) {
      if (KeywordIs(c, "material")) ok = ParseMaterial(c);
      else if (KeywordIs(c, "arbitrary_material")) ok = ParseArbitraryMaterial(c);
      else if (KeywordIs(c, "pole")) WarnStrayPole(c);
      else if (!WarnKeywordOfAnotherSection(c, "materials")) WarnMisspeltMaterialKeyword(c);
    }
    if (!ok) {
      ReleaseMaterials(c);
      return false;
    }
    FreeWords(c);
  }
  // Lines skipped while poles were outstanding may have been counted: the
  // tables hold exactly the materials parsed.
  g.nmaterials = c.nconstant;
  g.narbitrary = c.narbitrary;
  return true;
}

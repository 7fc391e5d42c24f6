#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "compilerlines.h"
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

// A medium in which waves travel faster than light needs a shorter step than
// vacuum; the run diverges otherwise, so the log says so like the parameters
// section does for vacuum. Sides with poles are left to their poles.
void WarnStepTooLong(simcompiler& c, const char* kind, int32_t index, const kstring& name, float epsilon_r,
                     float mu_r) {
  const std::string medium =
      std::string(kind) + " material #" + std::to_string(index) + " (" + (name.data ? name.data : "") + ")";
  WarnStepTooLongForMedium(c, epsilon_r, mu_r, medium.c_str());
}

// Pole lines follow their "arbitrary_material" line; other lines between them
// (headers included) are skipped. False at the end of the file.
bool ReadPoles(simcompiler& c, simarbitrarymaterial& m) {
  const int32_t poles = PoleCount(m);
  kstring line;
  for (int32_t p = 0; p < poles;) {
    if (!ReadDescriptionLine(c, line, SHORT_LINE_LIMIT)) {
      CompileLog(c, "error : premature end of file\n");
      return false;
    }
    const std::vector<kstring> words = kstring::Tokenize(line);
    if (words.size() < 5 || !kstring::Equals(words[0], kstring("pole"))) continue;
    m.apr[p] = m.api[p] = m.cpr[p] = m.cpi[p] = 0;
    ScanFloat(words[1], m.apr[p]);
    ScanFloat(words[2], m.api[p]);
    ScanFloat(words[3], m.cpr[p]);
    ScanFloat(words[4], m.cpi[p]);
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
  if (!ReadPoles(c, m)) return false;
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
      if (LineContains(line, "materials")) continue;
      SeekToLineStart(c);
      break;
    }
    SplitWords(c, line);
    bool ok = true;
    if (c.wordcount >= 2) {
      if (KeywordIs(c, "material")) ok = ParseMaterial(c);
      else if (KeywordIs(c, "arbitrary_material")) ok = ParseArbitraryMaterial(c);
      else WarnMisspeltMaterialKeyword(c);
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

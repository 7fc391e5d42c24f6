// The $$limits section: the PML sub-section, periodic faces, and the closing
// work that needs the final node codes (outer faces, pole memory).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "compilerlines.h"
#include "diagnosticlines.h"
#include "keywordtypos.h"
#include "limitssection.h"

#include "linesinplace.h"
#include "materials.h"
#include "parameterssection.h"
#include "pmlregions.h"
#include "simcompiler.h"

namespace {

struct facename {
  uint8_t flag;
  uint8_t sizeindex;
  const char* word;   // the long direction word, used in messages and the echo
  const char* count;  // the parameter that holds the node count of its axis
};

// The six faces in echo order: left, right, down, up, back, front.
constexpr facename FACES[6] = {
    {FACE_LEFT, PMLSIZE_LEFT, "left", "nnodesx"},  {FACE_RIGHT, PMLSIZE_RIGHT, "right", "nnodesx"},
    {FACE_DOWN, PMLSIZE_DOWN, "down", "nnodesy"},  {FACE_UP, PMLSIZE_UP, "up", "nnodesy"},
    {FACE_BACK, PMLSIZE_BACK, "back", "nnodesz"},  {FACE_FRONT, PMLSIZE_FRONT, "front", "nnodesz"},
};

int32_t AxisCount(const simgrid& g, int axis) {
  return axis == 0 ? g.nnodesx : (axis == 1 ? g.nnodesy : g.nnodesz);
}

// Layers that would leave the grid, or leave no interior node, are refused:
// every region must lie inside the node planes.
bool CheckPmlFit(simcompiler& c, uint8_t pmlfaces, const int64_t thickness[6]) {
  const simgrid& g = *c.grid;
#if ORVANE_DIMS == 2
  if (pmlfaces & (FACE_BACK | FACE_FRONT)) {
    CompileLog(c, "error : PML in direction z (back or front) is impossible since simulation is 2D\n");
    return false;
  }
#endif
  for (int f = 0; f < 6; ++f) {
    if (!(pmlfaces & FACES[f].flag)) continue;
    const int64_t t = thickness[FACES[f].sizeindex];
    const int32_t n = AxisCount(g, f / 2);
    if (t < 1 || 2 * t > n) {
      CompileLog(c,
                 "error : PML thickness %lld in direction %s does not fit : it must lie between 1 "
                 "and half of %s (%d)\n",
                 static_cast<long long>(t), FACES[f].word, FACES[f].count, n / 2);
      return false;
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    const facename& low = FACES[2 * axis];
    const facename& high = FACES[2 * axis + 1];
    if ((pmlfaces & (low.flag | high.flag)) != (low.flag | high.flag)) continue;
    const int64_t tl = thickness[low.sizeindex], th = thickness[high.sizeindex];
    const int32_t n = AxisCount(g, axis);
    if (tl + th >= n) {
      CompileLog(c,
                 "error : PMLs in directions %s and %s leave no interior node (%lld + %lld layers "
                 "for %s = %d)\n",
                 low.word, high.word, static_cast<long long>(tl), static_cast<long long>(th),
                 low.count, n);
      return false;
    }
  }
  return true;
}

// The faces on which the layers wrap around: the declared periodic faces, and
// both faces of every axis without layers. Every other node on such a face
// wraps around (MarkBoundaryNodes); layers that ended there in walls instead
// reflected the wave they should absorb, and with walls across two axes the
// fields grew without bound.
uint8_t WrappingFaces(uint8_t pmlfaces, uint8_t periodicfaces) {
  uint8_t wrapping = periodicfaces;
  for (int axis = 0; axis < 3; ++axis) {
    const uint8_t both = FACES[2 * axis].flag | FACES[2 * axis + 1].flag;
    if (!(pmlfaces & both)) wrapping |= both;
  }
  return wrapping;
}

// Absolute value of a thickness word, in 64 bits so that no value overflows.
void ScanThickness(const kstring& word, int64_t& thickness) {
  int32_t value = 0;
  if (!ScanInt(word, value)) return;
  thickness = value < 0 ? -static_cast<int64_t>(value) : value;
}

constexpr const char* DIRECTION_WORDS = "x, y, z, left, right, down, up, back or front (or l, r, d, u, b, f)";

// A direction word that is in no case a face adds nothing: the layers or the
// periodic faces the line was written for are missing, and the run shows it
// only as a wave that wraps round. Answers the word's faces.
uint8_t DirectionFaces(simcompiler& c, const char* consequence) {
  const uint8_t faces = PmlDirectionFlags(c.words[1]).faces;
  if (!faces)
    CompileLog(c, "warning : expected a direction %s, found \"%s\" : %s\n", DIRECTION_WORDS, c.words[1].c_str(),
               consequence);
  return faces;
}

// "PML 16 1 1": a thin layer after a whole permittivity the size of a
// thickness is most likely the thickness written first; as written the layers
// are matched to that permittivity and too thin to absorb.
void WarnPmlValuesSwapped(simcompiler& c, float epsinf, int64_t thickness) {
  constexpr int64_t THIN = 3;
  if (thickness > THIN || !(epsinf > static_cast<float>(THIN)) || epsinf != std::floor(epsinf) ||
      epsinf > static_cast<float>(INT32_MAX))
    return;
  CompileLog(c,
             "warning : the PML line reads as epsiloninfty %g, muinfty %s and %lld layer(s) : the values come in the "
             "order PML epsiloninfty muinfty thickness, so \"PML %s %s %s\" was most likely meant; as given, the "
             "layers are matched to a permittivity of %g and %lld node(s) thick, too thin to absorb\n",
             epsinf, c.words[2].c_str(), static_cast<long long>(thickness), c.words[3].c_str(), c.words[2].c_str(),
             c.words[1].c_str(), epsinf, static_cast<long long>(thickness));
}

}  // namespace

pmldirection PmlDirectionFlags(const kstring& word) {
  struct entry {
    const char* word;
    pmldirection direction;
  };
  static const entry TABLE[] = {
      {"l", {FACE_LEFT, PMLSIZE_LEFT, PMLSIZE_NONE}},
      {"left", {FACE_LEFT, PMLSIZE_LEFT, PMLSIZE_NONE}},
      {"r", {FACE_RIGHT, PMLSIZE_RIGHT, PMLSIZE_NONE}},
      {"right", {FACE_RIGHT, PMLSIZE_RIGHT, PMLSIZE_NONE}},
      {"d", {FACE_DOWN, PMLSIZE_DOWN, PMLSIZE_NONE}},
      {"down", {FACE_DOWN, PMLSIZE_DOWN, PMLSIZE_NONE}},
      {"u", {FACE_UP, PMLSIZE_UP, PMLSIZE_NONE}},
      {"up", {FACE_UP, PMLSIZE_UP, PMLSIZE_NONE}},
      {"b", {FACE_BACK, PMLSIZE_BACK, PMLSIZE_NONE}},
      {"back", {FACE_BACK, PMLSIZE_BACK, PMLSIZE_NONE}},
      {"f", {FACE_FRONT, PMLSIZE_FRONT, PMLSIZE_NONE}},
      {"front", {FACE_FRONT, PMLSIZE_FRONT, PMLSIZE_NONE}},
      {"x", {FACE_LEFT | FACE_RIGHT, PMLSIZE_LEFT, PMLSIZE_RIGHT}},
      {"y", {FACE_DOWN | FACE_UP, PMLSIZE_DOWN, PMLSIZE_UP}},
      {"z", {FACE_BACK | FACE_FRONT, PMLSIZE_BACK, PMLSIZE_FRONT}},
  };
  for (const entry& e : TABLE)
    if (kstring::Equals(word, kstring(e.word))) return e.direction;
  return pmldirection{0, PMLSIZE_NONE, PMLSIZE_NONE};
}

void EchoPmls(simcompiler& c, uint8_t pmlfaces, uint8_t periodicfaces, const int64_t thickness[6]) {
  if (!pmlfaces) {
    CompileLog(c, "no PMLs created\n");
    return;
  }
  std::string text = "created PMLs in directions (size) : ";
  for (const facename& f : FACES) {
    if (!(pmlfaces & f.flag)) continue;
    text += f.word;
    text += " (" + std::to_string(thickness[f.sizeindex]) + "), ";
  }
  text.resize(text.size() - 2);
  CompileLog(c, "%s\n", text.c_str());

  std::string periodic;
  if (periodicfaces & (FACE_LEFT | FACE_RIGHT)) periodic += "x, ";
  if (periodicfaces & (FACE_DOWN | FACE_UP)) periodic += "y, ";
  if (periodicfaces & (FACE_BACK | FACE_FRONT)) periodic += "z, ";
  if (periodic.empty()) {
    CompileLog(c, "no direction is periodic\n");
  } else {
    periodic.resize(periodic.size() - 2);
    CompileLog(c, "the following directions are periodic : %s\n", periodic.c_str());
  }
}

namespace {

// "PML_drection x" would leave that face without its absorbing layer.
void WarnMisspeltLimitsKeyword(simcompiler& c) {
  const auto number = [](const simcompiler& compiler) { return WordIsNumber(compiler, 1); };
  const auto direction = [](const simcompiler& compiler) {
    return compiler.wordcount >= 2 && PmlDirectionFlags(compiler.words[1]).faces != 0;
  };
  static const misspeltkeyword KEYWORDS[] = {
      {"PML", number}, {"PMLs", number}, {"PML_direction", direction}, {"periodic_direction", direction}};
  WarnMisspeltKeyword(c, KEYWORDS, std::size(KEYWORDS), "limits");
}

}  // namespace

bool ReadPmlSubsection(simcompiler& c) {
  simgrid& g = *c.grid;
  CompileLog(c, "$$limits/PMLs\n");
  const int64_t pmlline = c.lineoffset;  // named by what is refused once the sub-section is read
  // A second sub-section would re-number regions whose nodes are coded already.
  if (g.npmls > 0) {
    CompileLog(c, "error : PMLs were already created; only one PML line is allowed in $$limits\n");
    return false;
  }
  int64_t thickness[6];
  for (int64_t& t : thickness) t = PML_DEFAULT_THICKNESS;
  g.pmls = nullptr;
  g.npmls = 0;
  uint8_t pmlfaces = 0, periodicfaces = 0;
  int32_t directionlines = 0;  // PML_direction lines of the sub-section, read, misread or misspelt

  float epsinf = 1.0f, muinf = 1.0f;
  if (c.wordcount >= 3) {
    ScanFloat(c.words[1], epsinf);
    ScanFloat(c.words[2], muinf);
    if (c.wordcount >= 4) {
      int64_t all = PML_DEFAULT_THICKNESS;
      ScanThickness(c.words[3], all);
      for (int64_t& t : thickness) t = all;
      WarnPmlValuesSwapped(c, epsinf, all);
    }
    WarnWordsAfterValues(c, 4, "PML EPSILON_INF MU_INF [THICKNESS]");
  } else {
    // The one value given ("PML 8", a thickness meant) is not read at all.
    CompileLog(c,
               "warning : could not read PML epsiloninfty and muinfty. Defaulted to 1 and 1 (PML "
               "interface with vacuum)\n\tthe line's one value \"%s\" is dropped : the values come in the order "
               "PML epsiloninfty muinfty thickness, and the thickness stays %d unless a PML_direction line gives "
               "one\n",
               c.words[1].c_str(), static_cast<int>(PML_DEFAULT_THICKNESS));
  }

  kstring line;
  for (;;) {
    if (!ReadDescriptionLine(c, line)) {
      CompileLog(c, "error : premature end of file (no sources for your simulation!)\n");
      return false;
    }
    if (line.empty()) continue;
    if (IsHeaderLine(line)) break;
    SplitWords(c, line);
    if (c.wordcount >= 2 && KeywordIs(c, "PML_direction")) {
      ++directionlines;
      const pmldirection d = PmlDirectionFlags(c.words[1]);
      DirectionFaces(c, "the line adds no absorbing layer");
      pmlfaces |= d.faces;
      if (c.wordcount >= 3 && d.faces) {
        int64_t t = thickness[d.size1];
        ScanThickness(c.words[2], t);
        thickness[d.size1] = t;
        if (d.size2 != PMLSIZE_NONE) thickness[d.size2] = t;
      }
      WarnWordsAfterValues(c, 3, "PML_direction DIRECTION [THICKNESS]");
    } else if (c.wordcount >= 2 && KeywordIs(c, "periodic_direction")) {
      periodicfaces |= DirectionFaces(c, "the line makes no face periodic");
      WarnWordsAfterValues(c, 2, "periodic_direction DIRECTION");
    } else {
      WarnMisspeltLimitsKeyword(c);
      // A direction line with a slip in its keyword has been said already.
      if (c.wordcount >= 2 && OneSlipApart(c.words[0], "PML_direction")) ++directionlines;
    }
    FreeWords(c);
  }

  // The header ends the sub-section; the limits reader meets it next.
  SeekToLineStart(c);
  NameDiagnosticLine(c, pmlline);
  // Layers are made only on the faces the PML_direction lines select.
  if (directionlines == 0)
    CompileLog(c,
               "warning : no PML_direction line follows the PML line : no absorbing layer is made, and waves reaching "
               "the grid's faces wrap round to the opposite ones (a line \"PML_direction y\" after the PML line puts "
               "layers on both y faces)\n");
  if (pmlfaces) {
    // A medium whose impedance is not a positive number gives no absorbing layer.
    if (!(epsinf > 0.0f) || !(muinf > 0.0f) || !std::isfinite(epsinf) || !std::isfinite(muinf)) {
      CompileLog(c, "error : PML epsiloninfty and muinfty must be positive numbers (read %g and %g)\n",
                 epsinf, muinf);
      return false;
    }
    // Layers in which waves travel faster than light need a shorter step.
    char medium[96];
    std::snprintf(medium, sizeof medium, "the PML medium (epsiloninfty %g, muinfty %g)", epsinf, muinf);
    WarnStepTooLongForMedium(c, epsinf, muinf, medium);
    if (!CheckPmlFit(c, pmlfaces, thickness)) return false;
    // Checked above: every selected thickness is at most half a node count.
    int32_t fitted[6];
    for (int i = 0; i < 6; ++i)
      fitted[i] = static_cast<int32_t>(thickness[i] > INT32_MAX ? INT32_MAX : thickness[i]);
    if (CreatePmls(g, WrappingFaces(pmlfaces, periodicfaces), pmlfaces, fitted, epsinf, muinf) == 0) {
      CompileOutOfMemory(c, "the PML regions");
      return false;
    }
  }
  if (c.verbose) EchoPmls(c, pmlfaces, periodicfaces, thickness);
  return true;
}

bool ReadLimitsSection(simcompiler& c) {
  CompileLog(c, "\n$$limits\n");
  kstring line;
  for (;;) {
    if (!ReadDescriptionLine(c, line)) {
      CompileLog(c, "error : premature end of file (no sources for your simulation!)\n");
      FreeCompiledData(c, true, false, false);
      return false;
    }
    if (line.empty()) continue;
    if (IsHeaderLine(line)) {
      if (LineContains(line, "limits")) continue;
      SeekToLineStart(c);
      break;
    }
    SplitWords(c, line);
    if (c.wordcount >= 2 && !KeywordIs(c, "PML") && !KeywordIs(c, "PMLs")) WarnMisspeltLimitsKeyword(c);
    // Only the PML line opens the sub-section that reads the direction lines.
    if (c.wordcount >= 2 && (KeywordIs(c, "PML_direction") || KeywordIs(c, "periodic_direction")))
      CompileLog(c,
                 "warning : this %s line does not follow a PML line : it has no effect, as direction lines are "
                 "read only between the PML line and the next section header\n",
                 c.words[0].c_str());
    if (c.wordcount >= 2 && (KeywordIs(c, "PML") || KeywordIs(c, "PMLs"))) {
      if (!ReadPmlSubsection(c)) {
        FreeWords(c);
        FreeCompiledData(c, true, false, false);
        return false;
      }
    }
    FreeWords(c);
  }

  // Node counts of the materials are final now that the PMLs took their nodes.
  simgrid& g = *c.grid;
  MarkBoundaryNodes(g);
  if (g.narbitrary > 0) {
    for (int32_t m = 0; m < g.narbitrary; ++m) {
      if (!AllocatePoleMemory(m, g)) {
        char what[64];
        std::snprintf(what, sizeof what, "the poles of arbitrary material #%d", static_cast<int>(m));
        CompileOutOfMemory(c, what);
        FreeCompiledData(c, true, false, false);
        return false;
      }
    }
    AssignPoleStorage(g);
  }
  return true;
}

/*
 * Converts display colours between hexadecimal RRGGBB and the stored 0xAABBGGRR form, derives
 * default colours from node codes, and picks an unused colour for a new material. Lookups by name
 * or by colour read the compilation in progress through currentcompiler and its grid, so they give
 * void or an empty text when none is set. Constant materials are searched before arbitrary ones,
 * each only up to the shorter of its grid table and its name list.
 */
#include <algorithm>
#include <cstdlib>

#include "materials.h"

// Red and blue swap places and alpha becomes 0xff, so 0x3050c0 gives 0xffc05030; RrggbbOfColour
// drops the alpha again.
uint32_t ColourFromRrggbb(uint32_t rrggbb) {
  const uint32_t r = (rrggbb >> 16) & 0xff, g = (rrggbb >> 8) & 0xff, b = rrggbb & 0xff;
  return 0xff000000u | (b << 16) | (g << 8) | r;
}

uint32_t RrggbbOfColour(uint32_t colour) {
  return ((colour & 0xff) << 16) | (colour & 0xff00) | ((colour >> 16) & 0xff);
}

// Code 0 gives red 71, green 20 and blue 70; red only changes with code / 65536, so codes below
// 65536 share the same red.
uint32_t DefaultMaterialColour(int32_t code) {
  const int64_t c = code;
  const uint32_t r = static_cast<uint32_t>((71 * (c / 65536 + 1)) % 255);
  const uint32_t g = static_cast<uint32_t>((20 * (c + 1)) % 256);
  const uint32_t b = static_cast<uint32_t>((70 * (c + 1)) % 256);
  return 0xff000000u | (b << 16) | (g << 8) | r;
}

namespace {

bool ColourTaken(uint32_t colour, const std::map<int32_t, uint32_t>& colourmap) {
  for (const auto& entry : colourmap)
    if (entry.second == colour) return true;
  return false;
}

}  // namespace

// Random candidates keep full alpha so that they compare equal to stored colours; the chosen
// colour is not added to the map, the caller stores it.
uint32_t ChooseFreeColour(int32_t code, const std::map<int32_t, uint32_t>& colourmap) {
  uint32_t candidate = DefaultMaterialColour(code);
  while (ColourTaken(candidate, colourmap)) {
    const uint32_t r = static_cast<uint32_t>(std::rand()) & 0xff;
    const uint32_t g = static_cast<uint32_t>(std::rand()) & 0xff;
    const uint32_t b = static_cast<uint32_t>(std::rand()) & 0xff;
    candidate = 0xff000000u | (b << 16) | (g << 8) | r;
  }
  return candidate;
}

uint32_t MaterialColour(int32_t code, const simcompiler& compiler) {
  const auto found = compiler.colourmap.find(code);
  return found != compiler.colourmap.end() ? found->second : DefaultMaterialColour(code);
}

int32_t ColourMaterialCode(uint32_t colour) {
  if (!currentcompiler) return NODECODE_VOID;
  for (const auto& entry : currentcompiler->colourmap)  // ascending codes
    if (entry.second == colour) return entry.first;
  return NODECODE_VOID;
}

int32_t MaterialCode(const kstring& name) {
  const simcompiler* c = currentcompiler;
  if (!c || !c->grid) return NODECODE_VOID;
  const int64_t nconstant = std::min<int64_t>(c->grid->nmaterials, c->constantnames.size());
  for (int64_t i = 0; i < nconstant; ++i)
    if (kstring::Equals(c->constantnames[i], name)) return static_cast<int32_t>(i);
  const int64_t narbitrary = std::min<int64_t>(c->grid->narbitrary, c->arbitrarynames.size());
  for (int64_t i = 0; i < narbitrary; ++i) {
    if (!kstring::Equals(c->arbitrarynames[i], name)) continue;
    const simarbitrarymaterial& m = c->grid->arbitrary[i];
    return MakeNodeCode(ArbitraryKind(m.neps, m.nmu), static_cast<int32_t>(i));
  }
  return NODECODE_VOID;
}

std::string MaterialNamesText() {
  const simcompiler* c = currentcompiler;
  if (!c || !c->grid) return {};
  // A long list is cut: the names are there to show a misspelling.
  constexpr int kShown = 12;
  std::string text;
  int shown = 0;
  const auto add = [&](const kstring& name) {
    // The thirteenth name adds ", ..." once and later names add nothing, so fifteen names show
    // twelve quoted names and then ", ...".
    if (++shown > kShown) {
      if (shown == kShown + 1) text += ", ...";
      return;
    }
    if (!text.empty()) text += ", ";
    text += '"';
    text += name.c_str();
    text += '"';
  };
  const int64_t nconstant = std::min<int64_t>(c->grid->nmaterials, c->constantnames.size());
  for (int64_t i = 0; i < nconstant; ++i) add(c->constantnames[i]);
  const int64_t narbitrary = std::min<int64_t>(c->grid->narbitrary, c->arbitrarynames.size());
  for (int64_t i = 0; i < narbitrary; ++i) add(c->arbitrarynames[i]);
  return text;
}

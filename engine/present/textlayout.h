#pragma once
// Laying out and drawing text set in a kalphabet font atlas.
//
// Coordinates are window pixels with y growing upward; a glyph's position
// is its bottom-left corner. Every glyph drawn is one quad cut from the
// font's atlas (or from its highlight copy for selected text), drawn
// through the glyph drawer below.
//
//   LayoutLine  one line: positions, atlas cells, visible range, width
//   LayoutText  lines supplied one by one, into a charpos (text boxes and
//               the history label)
//   DrawText    one kstring whose lines are separated by new lines (labels)
//   DrawLayout  draws a charpos built by LayoutText, with its selection
//
// A font that is not loaded (no character table, line skip 0) lays out no
// glyphs and no lines, so no caller ever divides by its metrics.
#include <cstdint>

#include "charpos.h"
#include "kstring.h"
#include "rect2r.h"
#include "vect2r.h"
#include "vect3r.h"

class kalphabet;
class ksprite;

// Draws the cell of the sprite's picture with its bottom-left corner at the
// point. The default drawer draws it as a textured quad (ksprite::DrawAt);
// tests may install one that records the quads instead.
using kglyphdrawer = void (*)(ksprite& sprite, const rect2r& cell, const vect3r& corner);
// Installs a drawer (null: none) and returns the one it replaces.
kglyphdrawer SetGlyphDrawer(kglyphdrawer drawer);
void DrawGlyph(ksprite& sprite, const rect2r& cell, const vect3r& corner);

// No selection columns for LayoutLine.
constexpr uint32_t kNoSelectionStart = 0xFFFFFFFFu;

// Lays out (and with draw, draws) the characters of `line` from firstcolumn
// on, at most maxcount of them, starting at pen (x, baseline y, z) shifted
// by xoffset (0 or negative). Every output is optional: glyphsout and
// positionsout receive new[] arrays of the glyph count; countout, firstout
// and widthout the visible glyph count, the first visible glyph and the
// line width (16 bits). With clipwidth, glyphs are visible from the first
// whose pen advance is in view up to the first whose right edge reaches
// the clip width. Columns in [selstart, selend) are drawn from the
// highlight copy.
void LayoutLine(const kalphabet& font, const kstring& line, const vect3r& pen, float xoffset, rect2r** glyphsout,
                uint32_t* countout, uint32_t* firstout, uint32_t* widthout, const float* clipwidth,
                uint32_t firstcolumn, uint32_t maxcount, vect2r** positionsout, bool draw, uint32_t selstart,
                uint32_t selend);

// Gives the text of line `index`, or null for none.
using klinesource = const kstring* (*)(void* userdata, uint32_t index, void* context);

// Lays out lines 0 .. linecount-1 of a line source with its top-left corner
// at origin, inside boxsize (optional: visible width and height), scrolled
// by scroll (optional: x horizontal offset <= 0, y pixels scrolled down).
// layoutout (optional) must be empty except for its selection; it receives
// the visible lines, and a copy of `selection` unless it already holds that
// record. firstlineout, widthsout (a new[] array) and countout are optional.
void LayoutText(const kalphabet& font, uint32_t linecount, klinesource source, void* userdata, const vect3r& origin,
                void* context, const vect2r* boxsize, const vect2r* scroll, charpos* layoutout,
                uint32_t* firstlineout, bool draw, uint32_t** widthsout, uint16_t* countout, int16_t spacing,
                const charselection* selection);

// LayoutText for one text whose lines are separated by new lines (a label).
// Negative vertical scrolls count as 0. An empty text writes no outputs.
void DrawText(const kalphabet& font, const kstring& text, const vect3r& origin, const vect2r* scroll,
              const vect2r* boxsize, bool draw, uint32_t** widthsout, uint16_t* countout, int16_t spacing);

// Draws a layout built by LayoutText, every glyph offset by position; the
// layout's selection is drawn from the font's highlight copy (not at all
// when the font has none).
void DrawLayout(const charpos& layout, const vect3r& position, const kalphabet& font);

// The vertical part of a scroll: the first source line kept and how far the
// pen moves (0 or negative: the first kept line is drawn that much higher
// than its unscrolled place when positive scrolling cut part of it off).
struct kscrollstart {
    uint32_t firstline = 0;
    int32_t offset = 0;
};
kscrollstart ScrollStart(float scrolly, int32_t step);
// How many lines of a box of the given height fit from the scroll offset.
uint32_t LinesInBox(float boxheight, int32_t offset, int32_t fontheight, int32_t step);

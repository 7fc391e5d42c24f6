#pragma once
// The layout record of text set in a font atlas: lines of glyphs with their
// rectangles in the atlas picture, their positions, the visible range of
// each line, the font metrics and an optional selection. A font is itself
// a charpos (the layout of its own atlas); labels and text boxes keep their
// own for the text they show. The text renderers of ksprite fill one.
#include <cstdint>

#include "rect2r.h"
#include "vect2r.h"

// One glyph's metrics as the TrueType library gives them, in pixels, y
// upward from the baseline; 24 bytes, stored verbatim in font records.
struct glyphmetrics {
    int32_t minx = 0;
    int32_t maxx = 0;
    int32_t miny = 0;
    int32_t maxy = 0;
    int32_t advance = 0;
    uint16_t code = 0;     // the character code
    uint8_t provided = 0;  // 1 when the font provides the glyph
    uint8_t padding = 0;
};
static_assert(sizeof(glyphmetrics) == 24, "glyphmetrics is a 24-byte record");

// From (startline, startcolumn) inclusive to (endline, endcolumn)
// exclusive, in absolute line indices of the source text.
struct charselection {
    uint32_t startline = 0;
    uint32_t endline = 0;
    uint32_t startcolumn = 0;
    uint32_t endcolumn = 0;
};

struct charpos {
    uint32_t nlines = 0;
    uint32_t* nglyphs = nullptr;       // [nlines]
    uint32_t* firstvisible = nullptr;  // [nlines]; 0xFFFFFFFF none
    uint32_t* nvisible = nullptr;      // [nlines]
    float baseline = 0.0f;             // y of the first held line's baseline
    rect2r** glyphs = nullptr;         // [nlines] arrays of atlas rectangles, null for empty lines
    vect2r** positions = nullptr;      // [nlines] arrays of bottom-left corners
    glyphmetrics** metrics = nullptr;  // [nlines]; only in a font's own layout
    charselection* selection = nullptr;  // owned
    int32_t lineskip = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t fontheight = 0;
    uint32_t firstline = 0;

    charpos() = default;
    charpos(const charpos&) = delete;
    charpos& operator=(const charpos&) = delete;
    ~charpos();

    // Frees every per-line array, the arrays of lines and the selection;
    // the counts, baseline and lineskip become 0. ascent, descent,
    // fontheight and firstline keep their values.
    void Empty();

    // Line and column under a point in layout coordinates, the text being
    // shifted by xoffset. Line is firstline + the held line whose band
    // [baseline + descent, baseline + ascent] holds y; column is the gap
    // between glyphs nearest x (the line's glyph count past its end).
    // kNone for either when there is nothing there.
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct pick {
        uint32_t line = kNone;
        uint32_t column = kNone;
    };
    pick PickChar(const vect2r& point, float xoffset) const;
    // Recomputes the visible range of every line with glyphs for a view of
    // clipwidth shifted by xoffset, positions being relative to xbase.
    void ClipLines(float xoffset, float clipwidth, float xbase);
};

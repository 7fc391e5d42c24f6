#pragma once
// kalphabet: the engine's font. One TrueType font rendered once, at size
// 14, into a single atlas picture and texture holding every glyph of the
// character codes 1 to 255 the font provides (new line excepted). All text
// of the console, the labels and the text boxes is drawn as quads cut from
// this atlas; the TrueType library is used only while the atlas is built.
//
// A kalphabet is itself a charpos: the layout of its own atlas, 17 lines
// (line 0 empty, line k the provided codes 16(k-1)+1 .. 16k, line 16 the
// codes 241 .. 255), with glyph rectangles and metrics filled; positions
// and visible ranges stay null.
//
// Public interface used by labels, text boxes and the console:
//   LoadFont(path, colour)   build the atlas; false (and `error` set) when
//                            the font cannot be opened or drawn
//   Glyph(code)              the atlas cell and metrics a character is drawn
//                            with (codes without a glyph use the space's)
//   AverageGlyphWidth()      the horizontal scroll step of text views
//   MakeHighlight()          the recoloured copy used for selected text
//   Store / Read             the binary atlas record
#include <cstdint>

#include "charpos.h"
#include "kitem.h"
#include "kpixel.h"
#include "ksprite.h"
#include "kstring.h"

struct _TTF_Font;

// One character table entry: atlas line and index within it. All zero
// means no glyph (atlas line 0 is always empty).
struct kcharentry {
    uint16_t line = 0;
    uint16_t index = 0;
};

// What a character is laid out and drawn with.
struct kglyph {
    const rect2r* cell = nullptr;         // rectangle in the atlas picture
    const glyphmetrics* metrics = nullptr;
};

class kalphabet : public kitem, public charpos {
public:
    static constexpr uint32_t kTypeCode = 24;
    static constexpr int kPointSize = 14;
    static constexpr uint32_t kAtlasLines = 17;

    mutable ksprite atlas;  // Store reads the texture back into it
    ksprite* highlight = nullptr;         // owned; null when none
    kcharentry* chartable = nullptr;      // 256 entries, owned; null when not loaded
    _TTF_Font* font = nullptr;            // open only while LoadFont runs
    uint8_t loaded = 0;
    uint8_t highlightalpha = 0;
    uint8_t customhighlight = 0;
    uint8_t highlightcolour[4] = {0, 0, 0, 0};  // R, G, B and a spare byte
    float averagewidth = 0.0f;
    // Why the last LoadFont or Read failed; empty after a success.
    kstring error;

    // Item factory: an empty font with the given id.
    static kitem* Create(uint32_t itemid);

    explicit kalphabet(uint32_t itemid = 0);
    ~kalphabet() override;

    // Builds the atlas from a TrueType file at size 14 in the colour (null:
    // black). A font that cannot be opened, or none of whose glyphs can be
    // drawn (a file cut short), leaves the kalphabet cleared and not loaded,
    // sets `error` (the file and the reason) and answers false.
    bool LoadFont(const kstring& path, const kcolour* colour);
    // Releases the highlight copy, the character table, an open font and the
    // own layout; the atlas sprite keeps its picture.
    void Clear();
    // Remakes the highlight copy (alpha 100, the atlas colour inverted over
    // it); nothing when the own layout holds no arrays.
    void MakeHighlight();
    virtual float AverageGlyphWidth() const;

    // The glyph of a character: its table entry, or the space's when the
    // code has none or the font does not provide it. Cell and metrics are
    // null only when not even the space has a glyph.
    kglyph Glyph(uint8_t code) const;

    // Always the binary atlas record; -1 (nothing written) when not loaded.
    int32_t Store(kstream& stream, uint8_t flags) const override;
    // Reads the binary atlas record; 1 on success, -1 when the record is
    // cut short or inconsistent (the kalphabet is then cleared, not loaded).
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;

private:
    void BuildCharTable();
    int32_t ReadRecord(kstream& stream, int32_t available);
};

// Text layout over a kalphabet atlas: one line, lines from a source, a
// text with new lines, and drawing a built layout with its selection.
#include "textlayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kalphabet.h"
#include "ksprite.h"

namespace {

// Glyphs go to the window as textured quads cut from the atlas.
void DrawCellAt(ksprite& sprite, const rect2r& cell, const vect3r& corner)
{
    sprite.DrawAt(&cell, corner, nullptr, nullptr, nullptr, nullptr);
}

// A function-local static, so the default drawer exists before any caller needs it; SetGlyphDrawer
// and DrawGlyph both reach it through this reference, and a null drawer makes DrawGlyph draw
// nothing.
kglyphdrawer& Drawer()
{
    static kglyphdrawer drawer = DrawCellAt;
    return drawer;
}

// These stand in for a glyph with no cell or no metrics, so LayoutLine's arithmetic sees
// default-constructed values instead of following a null pointer.
const rect2r kNoCell;
const glyphmetrics kNoMetrics;

// Where the lines of a text start and how many are laid out: the pen at
// the first kept line's baseline, the first source line and the count.
struct linestart {
    vect3r pen;
    // Pixels between baselines: the font's line skip plus the caller's extra spacing; 0 or less
    // makes StartLines keep no lines.
    int32_t step = 0;
    kscrollstart start;
    uint32_t count = 0;
};

linestart StartLines(const kalphabet& font, uint32_t total, const vect3r& origin, float scrolly,
                     const vect2r* boxsize, int16_t spacing, uint16_t* countout);

}  // namespace

// The old drawer is returned so that a caller which installs a recorder can put the previous one
// back afterwards.
kglyphdrawer SetGlyphDrawer(kglyphdrawer drawer)
{
    const kglyphdrawer old = Drawer();
    Drawer() = drawer;
    return old;
}

void DrawGlyph(ksprite& sprite, const rect2r& cell, const vect3r& corner)
{
    if (Drawer())
        Drawer()(sprite, cell, corner);
}

kscrollstart ScrollStart(float scrolly, int32_t step)
{
    kscrollstart start;
    if (step <= 0)
        return start;
    if (scrolly > 0.0f) {
        // Lines even partly scrolled off the top are skipped.
        const int64_t t = static_cast<int64_t>(scrolly - 1.0f);
        start.firstline = static_cast<uint32_t>(t / step + 1);
        start.offset = static_cast<int32_t>(t % step) + 1 - step;
    } else if (scrolly < 0.0f) {
        // Example with step 20 and scrolly -25: t = 25 and offset = -5, and firstline stays 0.
        const int64_t t = static_cast<int64_t>(-scrolly);
        start.offset = -static_cast<int32_t>(t % step);
    }
    return start;
}

uint32_t LinesInBox(float boxheight, int32_t offset, int32_t fontheight, int32_t step)
{
    if (step <= 0)
        return 0;
    // The first line needs the full font height and each further line one more step, after the
    // offset has been taken off. Example: box 100, offset -15, font height 16, step 20 gives
    // floor(69 / 20) + 1 = 4 lines. The result is clamped to the uint32 range, and no room at all
    // gives 0.
    const double fit = std::floor((boxheight - std::abs(offset) - fontheight) / static_cast<double>(step)) + 1.0;
    return fit > 0.0 ? static_cast<uint32_t>(std::min(fit, 4294967295.0)) : 0;
}

namespace {

linestart StartLines(const kalphabet& font, uint32_t total, const vect3r& origin, float scrolly,
                     const vect2r* boxsize, int16_t spacing, uint16_t* countout)
{
    linestart l;
    // The origin is the top-left corner and the pen sits on the baseline, so the pen starts one
    // ascent below it.
    l.pen = vect3r{origin.x, origin.y - font.ascent, origin.z};
    l.step = font.lineskip + spacing;
    // A font without metrics (not loaded) lays out nothing.
    l.start = ScrollStart(scrolly, l.step);
    l.count = l.step > 0 && l.start.firstline < total ? total - l.start.firstline : 0;
    if (boxsize)
        l.count = std::min(l.count, LinesInBox(boxsize->y, l.start.offset, font.fontheight, l.step));
    // The count is clamped to 16 bits because countout is a uint16_t, and the layout itself uses
    // this clamped count too.
    l.count = std::min<uint32_t>(l.count, 0xFFFF);
    if (countout)
        *countout = static_cast<uint16_t>(l.count);
    // The offset is applied only after the count, because LinesInBox takes it separately.
    l.pen.y += l.start.offset;
    return l;
}

}  // namespace

void LayoutLine(const kalphabet& font, const kstring& line, const vect3r& pen, float xoffset, rect2r** glyphsout,
                uint32_t* countout, uint32_t* firstout, uint32_t* widthout, const float* clipwidth,
                uint32_t firstcolumn, uint32_t maxcount, vect2r** positionsout, bool draw, uint32_t selstart,
                uint32_t selend)
{
    // A first column at or past the line's end leaves no glyphs.
    const uint32_t n = firstcolumn < line.length ? std::min(line.length - firstcolumn, maxcount) : 0;
    // The early return writes zeros to the count, first and width outputs and leaves glyphsout and
    // positionsout unwritten; LayoutText relies on its value-initialized arrays keeping null
    // there.
    if (!font.chartable || n == 0) {
        if (widthout)
            *widthout = 0;
        if (countout)
            *countout = 0;
        if (firstout)
            *firstout = 0;
        return;
    }
    // The caller owns these new[] arrays and must release them with delete[].
    rect2r* cells = glyphsout ? (*glyphsout = new rect2r[n]) : nullptr;
    vect2r* positions = positionsout ? (*positionsout = new vect2r[n]) : nullptr;

    float advance = 0.0f;
    // With no clip width, every glyph is in view from the first one when drawing.
    bool started = !clipwidth && draw;
    bool ended = false;
    uint32_t first = 0, count = 0;
    for (uint32_t j = 0; j < n; ++j) {
        // The cast to uint8_t makes bytes above 127 look up glyphs 128 to 255 instead of negative
        // indices.
        const uint8_t c = static_cast<uint8_t>(*kstring::CharAt(line, firstcolumn + j));
        const kglyph g = font.Glyph(c);
        const rect2r& cell = g.cell ? *g.cell : kNoCell;
        const glyphmetrics& m = g.metrics ? *g.metrics : kNoMetrics;
        // Stored positions are relative to the pen and leave out xoffset, while the drawn corner
        // below includes it.
        if (positions)
            positions[j] = vect2r(pen.x + advance + m.minx, pen.y + m.miny);
        if (cells)
            cells[j] = cell;
        if (clipwidth) {
            // The first visible glyph is the first one whose pen point, shifted by xoffset, lies
            // at or right of 0. Example: xoffset -30 and advances of 10 give first = 3.
            if (!started && advance + xoffset >= 0.0f) {
                first = j;
                started = true;
            }
            // The glyph whose right edge reaches the clip is not counted. Continuing the example
            // with clip 50 and a cell width of 8: glyph 8 gives 80 - 30 + 8 = 58 >= 50, so count =
            // 8 - 3 = 5, which covers glyphs 3 to 7.
            if (!ended && advance + xoffset + m.minx + cell.width >= *clipwidth) {
                count = j - first;
                ended = true;
            }
        }
        if (started && !ended && draw) {
            const uint32_t column = firstcolumn + j;
            const vect3r corner{pen.x + xoffset + advance + m.minx, pen.y + m.miny, pen.z};
            // Selection bounds are whole-line columns (firstcolumn + j). LayoutText and DrawText
            // pass kNoSelectionStart with 0, so no column is ever selected there.
            if (selstart <= column && column < selend) {
                if (font.highlight)
                    DrawGlyph(*font.highlight, cell, corner);
            } else {
                DrawGlyph(font.atlas, cell, corner);
            }
        }
        // The advance grows only after the checks, so each glyph is tested at its own left pen
        // position.
        advance += m.advance;
    }
    if (!started) {
        first = count = 0;
        advance = 0.0f;
    } else if (!ended) {
        // No glyph reached the clip, so everything from the first visible glyph to the end is in
        // view.
        count = n - first;
    }
    if (countout)
        *countout = started ? count : 0;
    if (firstout)
        *firstout = first;
    if (widthout)
        *widthout = started ? static_cast<uint32_t>(static_cast<int64_t>(std::max(advance, 0.0f)) & 0xFFFF) : 0;
}

void LayoutText(const kalphabet& font, uint32_t linecount, klinesource source, void* userdata, const vect3r& origin,
                void* context, const vect2r* boxsize, const vect2r* scroll, charpos* layoutout,
                uint32_t* firstlineout, bool draw, uint32_t** widthsout, uint16_t* countout, int16_t spacing,
                const charselection* selection)
{
    // Here no output is written at all, not even countout.
    if (linecount == 0 || !source)
        return;
    linestart l = StartLines(font, linecount, origin, scroll ? scroll->y : 0.0f, boxsize, spacing, countout);
    vect3r& pen = l.pen;
    const int32_t step = l.step;
    const kscrollstart start = l.start;
    const uint32_t count = l.count;
    const float xoffset = scroll ? scroll->x : 0.0f;
    if (count == 0) {
        // No line fits: the first line is still the one the scroll puts at
        // the top, so that callers comparing lines with it see the view.
        if (layoutout) {
            layoutout->nlines = 0;
            layoutout->firstline = start.firstline;
        }
        if (widthsout)
            *widthsout = nullptr;
        return;
    }
    if (layoutout) {
        // This reference hides the linestart named l; pen, step, start and count were bound from
        // it beforehand.
        charpos& l = *layoutout;
        l.nlines = count;
        // The per-line arrays are value-initialized, so a line the source returns as null keeps
        // zero counts and null glyph and position pointers, which DrawLayout checks.
        l.nglyphs = new uint32_t[count]();
        l.firstvisible = new uint32_t[count]();
        l.nvisible = new uint32_t[count]();
        l.glyphs = new rect2r*[count]();
        l.positions = new vect2r*[count]();
        // The baseline is the pen of the first kept line, with the scroll offset already applied.
        l.baseline = pen.y;
        l.lineskip = step;
        l.ascent = font.ascent;
        l.descent = font.descent;
        l.fontheight = font.fontheight;
        l.firstline = start.firstline;
        // The layout owns its selection: a different record replaces and deletes the old copy,
        // while passing the one it already holds keeps it.
        if (selection && l.selection != selection) {
            delete l.selection;
            l.selection = new charselection(*selection);
        }
    }
    if (firstlineout)
        *firstlineout = start.firstline;
    // Value-initialized, so a null line reports width 0.
    uint32_t* widths = widthsout ? (*widthsout = new uint32_t[count]()) : nullptr;
    const float clip = boxsize ? boxsize->x : 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        // The source is asked for the absolute line index, not the index among the kept lines.
        const kstring* line = source(userdata, start.firstline + i, context);
        if (line) {
            if (layoutout)
                layoutout->nglyphs[i] = line->length;
            // Each line is laid out whole from column 0 with selection disabled, because
            // DrawLayout draws the selection later from the stored layout.
            LayoutLine(font, *line, pen, xoffset, layoutout ? &layoutout->glyphs[i] : nullptr,
                       layoutout ? &layoutout->nvisible[i] : nullptr, layoutout ? &layoutout->firstvisible[i] : nullptr,
                       widths ? &widths[i] : nullptr, boxsize ? &clip : nullptr, 0, 0xFFFFFFFFu,
                       layoutout ? &layoutout->positions[i] : nullptr, draw, kNoSelectionStart, 0);
        }
        // The pen moves down one step even for a null line, so the lines after it keep their
        // places.
        pen.y -= step;
    }
}

void DrawText(const kalphabet& font, const kstring& text, const vect3r& origin, const vect2r* scroll,
              const vect2r* boxsize, bool draw, uint32_t** widthsout, uint16_t* countout, int16_t spacing)
{
    if (text.length == 0)
        return;
    // Each entry is where a line starts. Example: "ab\ncd" gives {0, 3}, so total is 2; a trailing
    // new line adds a final empty line.
    std::vector<uint32_t> starts{0};
    for (uint32_t k = 0; k < text.length; ++k)
        if (text.data[k] == '\n')
            starts.push_back(k + 1);
    const uint32_t total = static_cast<uint32_t>(starts.size());

    // Labels never scroll by a negative amount.
    linestart l = StartLines(font, total, origin, scroll ? std::max(scroll->y, 0.0f) : 0.0f, boxsize, spacing, countout);
    vect3r& pen = l.pen;
    const int32_t step = l.step;
    const kscrollstart start = l.start;
    const uint32_t count = l.count;
    const float xoffset = scroll ? scroll->x : 0.0f;
    if (count == 0) {
        if (widthsout)
            *widthsout = nullptr;
        return;
    }
    uint32_t* widths = widthsout ? (*widthsout = new uint32_t[count]()) : nullptr;
    const float clip = boxsize ? boxsize->x : 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t l = start.firstline + i;
        const uint32_t end = l + 1 < total ? starts[l + 1] - 1 : text.length;
        // The whole text goes in with a first column and a count, so no substring is copied; an
        // empty line gives n = 0 and zero outputs.
        LayoutLine(font, text, pen, xoffset, nullptr, nullptr, nullptr, widths ? &widths[i] : nullptr,
                   boxsize ? &clip : nullptr, starts[l], end - starts[l], nullptr, draw, kNoSelectionStart, 0);
        pen.y -= step;
    }
}

void DrawLayout(const charpos& layout, const vect3r& position, const kalphabet& font)
{
    // The layout must have been built by LayoutText with at least one line.
    if (!layout.nglyphs || !layout.glyphs || !layout.positions || !layout.firstvisible || !layout.nvisible)
        return;
    const charselection* sel = layout.selection;
    auto drawglyph = [&](uint32_t i, uint32_t j, bool selected) {
        const vect2r& p = layout.positions[i][j];
        const vect3r corner{position.x + p.x, position.y + p.y, position.z};
        if (!selected)
            DrawGlyph(font.atlas, layout.glyphs[i][j], corner);
        else if (font.highlight)
            DrawGlyph(*font.highlight, layout.glyphs[i][j], corner);
    };
    // Whether the selection runs on past the end of a line: what the next
    // line starts with, whatever part of this line was in view. The first
    // line held starts inside a selection begun on a line above it.
    auto runspast = [&](uint32_t line) { return sel->startline <= line && line < sel->endline; };
    bool inside = sel && layout.firstline > 0 && runspast(layout.firstline - 1);
    for (uint32_t i = 0; i < layout.nlines; ++i) {
        const uint32_t line = layout.firstline + i;
        const uint32_t first = layout.firstvisible[i];
        const bool hasglyphs = layout.nglyphs[i] > 0 && layout.glyphs[i] && layout.positions[i];
        // A first visible index of 0xFFFFFFFF means nothing is in view, and last is clamped to the
        // glyph count so nvisible cannot run past the arrays.
        const uint32_t last = hasglyphs && first != 0xFFFFFFFFu
                                  ? std::min(first + layout.nvisible[i], layout.nglyphs[i])
                                  : 0;
        if (!sel) {
            for (uint32_t j = first; j < last; ++j)
                drawglyph(i, j, false);
            continue;
        }
        // A line with no glyphs still carries the selection on to the next line.
        if (!hasglyphs) {
            inside = runspast(line);
            continue;
        }
        // A selection that starts left of the view on this line makes the visible glyphs already
        // selected.
        if (line == sel->startline && sel->startcolumn < first)
            inside = true;
        // A selection that ends left of the view ends before this line's
        // visible glyphs, which the loop below would never notice.
        if (line == sel->endline && sel->endcolumn < first)
            inside = false;
        for (uint32_t j = first; j < last; ++j) {
            if (line == sel->startline && j == sel->startcolumn)
                inside = true;
            if (line == sel->endline && j == sel->endcolumn)
                inside = false;
            drawglyph(i, j, inside);
        }
        // The state is reset from whether the selection passes this line's end, so a selection
        // that ends right of the view still stops here.
        inside = runspast(line);
    }
}

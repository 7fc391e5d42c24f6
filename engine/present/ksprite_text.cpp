// ksprite: text rendered with SDL_ttf, and the rows of a font atlas.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <string>
#include <vector>

#include "charpos.h"
#include "kimagesurface.h"
#include "ksprite.h"

namespace {

// Frees SDL surfaces when a renderedline or glyph goes out of scope.
struct surfacedeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using surfaceptr = std::unique_ptr<SDL_Surface, surfacedeleter>;

// How a copied pixel meets the picture below it.
enum class inkmode {
    replace,  // raw copy (atlas cells do not overlap)
    stronger  // keep whichever pixel has more coverage (glyphs may overlap)
};

// Copies the w x h block at (sx, sy) of a surface into the picture at
// (dx, dy), converted to the engine's layout. Source pixels outside the
// surface read as transparent black; picture pixels outside are skipped.
void CopySurfaceBlock(SDL_Surface* surface, int sx, int sy, int w, int h, kimage& target, int dx, int dy,
                      inkmode mode)
{
    // If the lock fails, nothing is copied.
    ksurfacelock lock(surface);
    if (!lock.ok())
        return;
    for (int i = 0; i < h; ++i) {
        const int ty = dy + i;
        if (ty < 0 || ty >= target.height)
            continue;
        for (int j = 0; j < w; ++j) {
            const int tx = dx + j;
            if (tx < 0 || tx >= target.width)
                continue;
            const int x = sx + j, y = sy + i;
            uint32_t pixel = 0;
            // A source pixel outside the surface stays 0; in stronger mode it can never win, and
            // in replace mode it clears the target pixel.
            if (x >= 0 && y >= 0 && x < surface->w && y < surface->h) {
                Uint8 r, g, b, a;
                SDL_GetRGBA(ReadSurfaceValue(surface, x, y), surface->format, &r, &g, &b, &a);
                pixel = MakePixel(r, g, b, a);
            }
            uint32_t& d = ImagePixel(target, tx, ty);
            // In stronger mode, a target alpha of 120 beats a source alpha of 80, so the target
            // pixel stays.
            if (mode == inkmode::replace || PixelAlpha(pixel) > PixelAlpha(d))
                d = pixel;
        }
    }
}

// The metrics are filled only when the font provides the glyph and the query succeeds; otherwise m
// is rebuilt from zeros and the code.
glyphmetrics MetricsOf(TTF_Font* font, uint8_t code)
{
    glyphmetrics m;
    m.code = code;
    if (TTF_GlyphIsProvided(font, code) &&
        TTF_GlyphMetrics(font, code, &m.minx, &m.maxx, &m.miny, &m.maxy, &m.advance) == 0)
        m.provided = 1;
    else
        m = glyphmetrics{0, 0, 0, 0, 0, code, 0, 0};
    return m;
}

// Each '\n' ends a line: "ab\n" gives "ab" and "", and empty text gives one empty line. With
// single set, newlines stay inside the one line.
std::vector<std::string> SplitLines(const kstring& text, bool single)
{
    std::string all(text.data, text.length);
    std::vector<std::string> lines;
    if (single) {
        lines.push_back(all);
        return lines;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = all.find('\n', start);
        lines.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// One rendered line: its ink and where each glyph's box lies.
struct renderedline {
    // Set only in whole-string mode, and only for a non-empty line.
    surfaceptr whole;  // whole-string rendering, or null
    struct glyph {
        surfaceptr surface;
        glyphmetrics metrics;
        int x = 0;  // pen position plus minx
    };
    std::vector<glyph> glyphs;
    int width = 0;
};

// Glyph by glyph, each glyph is rendered alone and the pen moves by its advance plus spacing:
// advances of 10 with spacing 2 put glyphs at 0 and 12 (plus minx) and end the pen at 24.
// Otherwise only metrics are collected, spacing is ignored, and the width comes from rendering the
// whole string.
renderedline RenderLine(TTF_Font* font, const std::string& line, const SDL_Color& ink, int32_t spacing,
                        bool glyphbyglyph)
{
    renderedline out;
    int pen = 0;
    for (unsigned char c : line) {
        renderedline::glyph g;
        g.metrics = MetricsOf(font, c);
        g.x = pen + g.metrics.minx;
        if (glyphbyglyph) {
            g.surface.reset(TTF_RenderGlyph_Blended(font, c, ink));
            out.width = std::max(out.width, g.x + (g.metrics.maxx - g.metrics.minx));
            pen += g.metrics.advance + spacing;
        } else {
            pen += g.metrics.advance;
        }
        out.glyphs.push_back(std::move(g));
    }
    if (glyphbyglyph) {
        out.width = std::max(out.width, pen);
    } else if (!line.empty()) {
        out.whole.reset(TTF_RenderText_Blended(font, line.c_str(), ink));
        out.width = out.whole ? out.whole->w : 0;
    }
    // A line whose only width is negative is clamped to 0.
    out.width = std::max(out.width, 0);
    return out;
}

}  // namespace

void ksprite::RenderText(const kstring& text, _TTF_Font* font, const kcolour& colour, charpos* layout,
                         int32_t spacing, bool singleline, int32_t linespacing, bool perglyph)
{
    charpos temporary;
    charpos& lay = layout ? *layout : temporary;
    // On these early returns the caller's layout is left untouched.
    if (text.length == 0 || !font) {
        ReplaceImage(nullptr);
        translucent = 0;
        return;
    }
    // The glyphs' alpha is the coverage of the blended rendering.
    const SDL_Color ink{colour.r, colour.g, colour.b, 255};
    // Nonzero spacing forces glyph-by-glyph rendering, because a whole-string rendering cannot
    // space its glyphs apart.
    const bool glyphbyglyph = spacing != 0 || perglyph;
    const std::vector<std::string> lines = SplitLines(text, singleline);
    std::vector<renderedline> rendered;
    int width = 0;
    for (const std::string& line : lines) {
        rendered.push_back(RenderLine(font, line, ink, spacing, glyphbyglyph));
        width = std::max(width, rendered.back().width);
    }

    const int fontheight = TTF_FontHeight(font);
    // Lines never step upward: a negative step would stack them outside.
    const int step = std::max(0, linespacing == -1 ? TTF_FontLineSkip(font) : fontheight + linespacing);
    // Three lines, step 24, height 20: 2 * 24 + 20 = 68.
    const int height = static_cast<int>(rendered.size() - 1) * step + fontheight;

    lay.Empty();
    lay.nlines = static_cast<uint32_t>(rendered.size());
    // The arrays are value-initialised, so a line without glyphs keeps a null rect array and a
    // count of 0.
    lay.nglyphs = new uint32_t[lay.nlines]();
    lay.glyphs = new rect2r*[lay.nlines]();
    // The layout reports the font's own line skip, whatever spacing stacked
    // the picture's lines.
    lay.lineskip = TTF_FontLineSkip(font);
    lay.fontheight = fontheight;
    lay.ascent = TTF_FontAscent(font);
    lay.descent = TTF_FontDescent(font);
    for (uint32_t k = 0; k < lay.nlines; ++k) {
        const renderedline& line = rendered[k];
        lay.nglyphs[k] = static_cast<uint32_t>(line.glyphs.size());
        if (line.glyphs.empty())
            continue;
        lay.glyphs[k] = new rect2r[line.glyphs.size()];
        for (size_t j = 0; j < line.glyphs.size(); ++j) {
            const auto& g = line.glyphs[j];
            // Each box starts at the glyph's pen position and the top of its line, is as wide as
            // its ink and as tall as the font.
            lay.glyphs[k][j] = rect2r(static_cast<float>(g.x), static_cast<float>(k * step),
                                      static_cast<uint16_t>(std::max(0, g.metrics.maxx - g.metrics.minx)),
                                      static_cast<uint16_t>(std::max(0, fontheight)));
        }
    }

    // The layout stays filled even when no picture can be made: nothing to draw, or a size beyond
    // 16 bits.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        ReplaceImage(nullptr);
        translucent = 0;
        return;
    }
    // Outside the glyphs: the complement of the colour, fully transparent.
    kimage* picture = NewImage(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    std::fill_n(picture->pixels, ImagePixelCount(*picture), MakePixel(255 - colour.r, 255 - colour.g, 255 - colour.b, 0));
    for (size_t k = 0; k < rendered.size(); ++k) {
        const int top = static_cast<int>(k) * step;
        renderedline& line = rendered[k];
        if (line.whole) {
            // Rows below the font height are cut off; the rendering sits at the line's left edge.
            CopySurfaceBlock(line.whole.get(), 0, 0, line.whole->w, std::min(line.whole->h, fontheight), *picture, 0,
                             top, inkmode::stronger);
            continue;
        }
        for (auto& g : line.glyphs) {
            if (!g.surface)
                continue;
            // The glyph's ink box starts max(0, minx) into its rendering.
            const int w = g.metrics.maxx - g.metrics.minx;
            CopySurfaceBlock(g.surface.get(), std::max(0, g.metrics.minx), 0, w, std::min(g.surface->h, fontheight),
                             *picture, g.x, top, inkmode::stronger);
        }
    }
    ReplaceImage(picture);
    // The flag comes from scanning the finished picture.
    translucent = ImageHasTranslucency(*picture) ? 1 : 0;
}

// Each text line becomes one row of ink boxes packed side by side with no gap, and each row is as
// tall as its tallest box. The layout records each glyph's cell and metrics, and averagewidth is
// the mean of the nonzero ink widths. The atlas is always set, and is empty on failure.
ksprite* RenderGlyphRows(const kstring& text, _TTF_Font* font, charpos& layout, ksprite& atlas, float& averagewidth,
                         const kcolour& colour, const uint8_t* alpha)
{
    layout.Empty();
    averagewidth = 0.0f;
    if (!font) {
        atlas.SetImage(nullptr, false);
        return nullptr;
    }
    const SDL_Color ink{colour.r, colour.g, colour.b, 255};
    const std::vector<std::string> lines = SplitLines(text, false);
    layout.nlines = static_cast<uint32_t>(lines.size());
    layout.nglyphs = new uint32_t[layout.nlines]();
    layout.glyphs = new rect2r*[layout.nlines]();
    layout.metrics = new glyphmetrics*[layout.nlines]();
    layout.lineskip = TTF_FontLineSkip(font);
    layout.ascent = TTF_FontAscent(font);
    layout.descent = TTF_FontDescent(font);
    layout.fontheight = TTF_FontHeight(font);

    // Pack the ink boxes: left to right in a line, lines from the top.
    int atlaswidth = 0, atlasheight = 0;
    double widthsum = 0.0;
    int widthcount = 0;
    for (uint32_t k = 0; k < layout.nlines; ++k) {
        const std::string& line = lines[k];
        layout.nglyphs[k] = static_cast<uint32_t>(line.size());
        if (line.empty())
            continue;
        layout.glyphs[k] = new rect2r[line.size()];
        layout.metrics[k] = new glyphmetrics[line.size()];
        int x = 0, lineheight = 0;
        for (size_t j = 0; j < line.size(); ++j) {
            const glyphmetrics m = MetricsOf(font, static_cast<uint8_t>(line[j]));
            // A glyph the font lacks gets an empty cell at the current x.
            const int w = m.provided ? std::max(0, m.maxx - m.minx) : 0;
            const int h = m.provided ? std::max(0, m.maxy - m.miny) : 0;
            layout.metrics[k][j] = m;
            layout.glyphs[k][j] = rect2r(static_cast<float>(x), static_cast<float>(atlasheight),
                                         static_cast<uint16_t>(w), static_cast<uint16_t>(h));
            if (w > 0) {
                widthsum += w;
                ++widthcount;
            }
            x += w;
            lineheight = std::max(lineheight, h);
        }
        atlaswidth = std::max(atlaswidth, x);
        // Rows of heights 12 and 15 give an atlas 27 tall, with the second row starting at y = 12.
        atlasheight += lineheight;
    }
    if (widthcount > 0)
        averagewidth = static_cast<float>(widthsum / widthcount);

    if (atlaswidth <= 0 || atlasheight <= 0 || atlaswidth > 0xFFFF || atlasheight > 0xFFFF) {
        atlas.SetImage(nullptr, false);
        return nullptr;
    }
    kimage* picture = NewImage(static_cast<uint16_t>(atlaswidth), static_cast<uint16_t>(atlasheight));
    // Unlike RenderText, the background is the ink colour itself with alpha 0.
    std::fill_n(picture->pixels, ImagePixelCount(*picture), MakePixel(colour.r, colour.g, colour.b, 0));
    for (uint32_t k = 0; k < layout.nlines; ++k) {
        for (uint32_t j = 0; j < layout.nglyphs[k]; ++j) {
            const glyphmetrics& m = layout.metrics[k][j];
            const rect2r& cell = layout.glyphs[k][j];
            if (!m.provided || cell.width == 0 || cell.height == 0)
                continue;
            surfaceptr glyph(TTF_RenderGlyph_Blended(font, m.code, ink));
            if (!glyph)
                continue;
            // The ink's top row lies ascent - maxy below the top of the glyph's rendering, clamped
            // to 0; the ink is copied from there into its cell.
            CopySurfaceBlock(glyph.get(), std::max(0, m.minx), std::max(0, layout.ascent - m.maxy), cell.width,
                             cell.height, *picture, static_cast<int>(cell.position.x),
                             static_cast<int>(cell.position.y), inkmode::replace);
        }
    }
    atlas.SetImage(picture, false);
    // The atlas is marked translucent without scanning it.
    atlas.SetTranslucent(1);
    // With alpha given, the caller gets a new copy recoloured by that alpha (colour null);
    // otherwise null.
    return alpha ? MakeRecolouredCopy(nullptr, atlas, *alpha) : nullptr;
}

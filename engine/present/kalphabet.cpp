// kalphabet: the atlas build, the character table and the glyph lookup.
// The stored record is in kalphabet_record.cpp.
#include "kalphabet.h"

#include <SDL_ttf.h>

#include <cstdio>
#include <string>

#include "readablefile.h"

kitem* kalphabet::Create(uint32_t itemid)
{
    return new kalphabet(itemid);
}

kalphabet::kalphabet(uint32_t itemid) : kitem(itemid), atlas(0) {}

kalphabet::~kalphabet()
{
    Clear();
    atlas.SetImage(nullptr, false);  // frees the pixels and the texture
}

void kalphabet::Clear()
{
    delete highlight;
    highlight = nullptr;
    delete[] chartable;
    chartable = nullptr;
    if (font) {
        TTF_CloseFont(font);
        font = nullptr;
    }
    Empty();
}

bool kalphabet::LoadFont(const kstring& path, const kcolour* colour)
{
    Clear();
    loaded = 0;
    averagewidth = 0.0f;
    // Opened as a regular file first: a FIFO in its place would block the
    // open for ever.
    std::string why;
    FILE* file = OpenReadableFile(path.c_str(), "rb", &why);
    if (!file) {
        error.Format("Unable to open font file %s: %s", 1000, path.c_str(), why.c_str());
        return false;
    }
    SDL_RWops* stream = SDL_RWFromFP(file, SDL_TRUE);
    if (!stream) {
        std::fclose(file);
        error.Format("Unable to open font file %s: %s", 1000, path.c_str(), SDL_GetError());
        return false;
    }
    font = TTF_OpenFontRW(stream, 1, kPointSize);  // closes the stream, also on failure
    if (!font) {
        error.Format("Unable to open font file %s: %s", 1000, path.c_str(), TTF_GetError());
        return false;
    }
    error = "";
    SDL_ClearError();  // TTF_GetError below then tells only what this font did
    TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);

    // One text line per atlas line: a new line before code 1 (line 0 stays
    // empty) and after every sixteenth code. Code 10 would split a line.
    kstring text;
    for (int i = 0; i < 255; ++i) {
        if (i != 0 && i != 10 && TTF_GlyphIsProvided(font, static_cast<Uint16>(i)))
            text.Append(kstring(static_cast<char>(i)));
        if (i % 16 == 0)
            text.Append(kstring('\n'));
    }
    if (TTF_GlyphIsProvided(font, 255))
        text.Append(kstring(static_cast<char>(255)));

    highlightalpha = 100;
    customhighlight = 0;
    const kcolour ink = colour ? *colour : kcolour{0, 0, 0, 255};
    RenderGlyphRows(text, font, *this, atlas, averagewidth, ink, nullptr);
    // A font cut short still opens, but its glyphs have no outlines: an
    // atlas without one visible glyph would show no text at all.
    if (!(averagewidth > 0.0f)) {
        const char* reason = TTF_GetError();
        error.Format("Unable to use font file %s: none of its glyphs can be drawn (%s)", 1000, path.c_str(),
                     reason && *reason ? reason : "the file is damaged or cut short");
        Clear();
        atlas.SetImage(nullptr, false);
        averagewidth = 0.0f;
        return false;
    }
    atlas.UploadTexture(0);
    BuildCharTable();

    TTF_CloseFont(font);
    font = nullptr;
    loaded = 1;
    return true;
}

void kalphabet::BuildCharTable()
{
    delete[] chartable;
    chartable = new kcharentry[256]();
    if (!metrics)
        return;
    for (uint32_t i = 0; i < nlines; ++i) {
        if (!metrics[i])
            continue;
        for (uint32_t j = 0; j < nglyphs[i]; ++j)
            chartable[metrics[i][j].code] = kcharentry{static_cast<uint16_t>(i), static_cast<uint16_t>(j)};
    }
}

void kalphabet::MakeHighlight()
{
    if (!nglyphs && !glyphs && !metrics && !positions && !firstvisible && !nvisible)
        return;
    delete highlight;
    highlight = nullptr;
    highlightalpha = 100;
    customhighlight = 0;
    highlight = MakeRecolouredCopy(nullptr, atlas, highlightalpha);
}

float kalphabet::AverageGlyphWidth() const
{
    return averagewidth;
}

namespace {

// A table entry that points at a real glyph of the atlas layout.
bool EntryValid(const kalphabet& f, const kcharentry& e)
{
    if (e.line == 0 && e.index == 0)
        return false;
    return e.line < f.nlines && f.glyphs && f.glyphs[e.line] && f.metrics && f.metrics[e.line] &&
           e.index < f.nglyphs[e.line];
}

}  // namespace

kglyph kalphabet::Glyph(uint8_t code) const
{
    if (!chartable)
        return {};
    for (uint8_t c : {code, static_cast<uint8_t>(' ')}) {
        const kcharentry& e = chartable[c];
        if (EntryValid(*this, e) && metrics[e.line][e.index].provided)
            return {&glyphs[e.line][e.index], &metrics[e.line][e.index]};
    }
    return {};
}

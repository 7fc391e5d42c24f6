/*
 * Frees and queries the text layout: Empty releases each line's arrays before the arrays of lines,
 * PickChar maps a point to a line band and a gap within that line's visible range, and ClipLines
 * writes those visible ranges.
 */
#include "charpos.h"

#include <algorithm>
#include <cmath>

charpos::~charpos()
{
    Empty();
}

void charpos::Empty()
{
    // Each outer array may be null on its own, as in a font's layout without positions, so each
    // one is checked before its lines are freed.
    for (uint32_t k = 0; k < nlines; ++k) {
        if (glyphs)
            delete[] glyphs[k];
        if (positions)
            delete[] positions[k];
        if (metrics)
            delete[] metrics[k];
    }
    delete[] glyphs;
    delete[] positions;
    delete[] metrics;
    delete[] nglyphs;
    delete[] firstvisible;
    delete[] nvisible;
    delete selection;
    glyphs = nullptr;
    positions = nullptr;
    metrics = nullptr;
    nglyphs = nullptr;
    firstvisible = nullptr;
    nvisible = nullptr;
    selection = nullptr;
    nlines = 0;
    baseline = 0.0f;
    lineskip = 0;
}

charpos::pick charpos::PickChar(const vect2r& point, float xoffset) const
{
    pick result;
    if (nlines == 0 || !nglyphs || !glyphs || !positions || !firstvisible || !nvisible)
        return result;
    uint32_t k = 0;
    for (; k < nlines; ++k) {
        const float b = baseline - static_cast<float>(k) * static_cast<float>(lineskip);
        if (point.y >= b + descent && point.y <= b + ascent)
            break;
    }
    if (k == nlines)
        return result;
    result.line = firstline + k;
    if (nglyphs[k] == 0 || !glyphs[k] || !positions[k] || nvisible[k] == 0 || firstvisible[k] >= nglyphs[k])
        return result;
    const uint32_t first = firstvisible[k];
    // last is clamped to the line's glyphs: first 3 with nvisible 10 on an 8-glyph line gives
    // min(13, 8) - 1 = 7.
    const uint32_t last = std::min(first + nvisible[k], nglyphs[k]) - 1;
    const float x = point.x - xoffset;
    auto width = [&](uint32_t j) { return static_cast<float>(glyphs[k][j].width); };
    auto left = [&](uint32_t j) { return positions[k][j].x; };
    // The gap before the first visible glyph and after the last one; for a
    // line seen whole these are the line's start and end.
    if (std::fabs(x - left(first)) <= width(first) / 2)
        result.column = first;
    if (std::fabs(x - left(last) - width(last) - 0.5f) <= width(last) / 2)
        result.column = last + 1;
    if (result.column != kNone)
        return result;
    // Between the edges, x falls in the gap after glyph j when it lies past j's middle and no
    // further than the middle of j + 1.
    for (uint32_t j = first; j < last; ++j)
        if (left(j) + width(j) / 2 < x && x <= left(j + 1) + width(j + 1) / 2) {
            result.column = j + 1;
            break;
        }
    return result;
}

void charpos::ClipLines(float xoffset, float clipwidth, float xbase)
{
    if (!nglyphs || !glyphs || !positions || !firstvisible || !nvisible)
        return;
    for (uint32_t k = 0; k < nlines; ++k) {
        if (nglyphs[k] == 0 || !glyphs[k] || !positions[k])
            continue;
        uint32_t first = kNone, count = 0;
        for (uint32_t j = 0; j < nglyphs[k]; ++j) {
            const float x = positions[k][j].x - xbase + xoffset;
            if (first == kNone) {
                if (x < 0.0f)
                    continue;
                first = j;
            }
            // Scanning stops at the first glyph whose right edge reaches clipwidth, so count
            // covers only the glyphs from first on that fit whole.
            if (x + glyphs[k][j].width >= clipwidth)
                break;
            ++count;
        }
        firstvisible[k] = first;
        nvisible[k] = first == kNone ? 0 : count;
    }
}

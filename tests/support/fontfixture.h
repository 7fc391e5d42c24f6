#pragma once
// A synthetic font atlas with round numbers, for exact layout arithmetic:
// every printable code 32..126 has the same glyph (ink from x = 1 to 7, so
// 6 pixels wide; from y = -3 to 10; advance 8), all in atlas line 1 at
// x = 6 * index. Line skip 18, ascent 14, descent -4, height 16, so a box
// 100 pixels high holds 5 lines. Codes outside 32..126 have no glyph.
#include "kalphabet.h"

namespace fontfixture {

constexpr int kAdvance = 8;
constexpr int kMinX = 1;
constexpr int kWidth = 6;
constexpr int kMinY = -3;
constexpr int kHeight = 13;
constexpr int kLineSkip = 18;
constexpr int kAscent = 14;
constexpr int kDescent = -4;
constexpr int kFontHeight = 16;

inline void Fill(kalphabet& font)
{
    font.Clear();
    const uint32_t n = 126 - 32 + 1;
    font.nlines = 2;
    font.nglyphs = new uint32_t[2]{0, n};
    font.glyphs = new rect2r*[2]{nullptr, new rect2r[n]};
    font.metrics = new glyphmetrics*[2]{nullptr, new glyphmetrics[n]};
    font.chartable = new kcharentry[256]();
    for (uint32_t j = 0; j < n; ++j) {
        const uint16_t code = static_cast<uint16_t>(32 + j);
        font.glyphs[1][j] = rect2r(static_cast<float>(kWidth * j), 0.0f, kWidth, kHeight);
        font.metrics[1][j] = glyphmetrics{kMinX, kMinX + kWidth, kMinY, kMinY + kHeight, kAdvance, code, 1, 0};
        font.chartable[code] = kcharentry{1, static_cast<uint16_t>(j)};
    }
    font.lineskip = kLineSkip;
    font.ascent = kAscent;
    font.descent = kDescent;
    font.fontheight = kFontHeight;
    font.averagewidth = kWidth;
    font.loaded = 1;
}

}  // namespace fontfixture

#pragma once
// Breaking a line of text into pieces no wider than a width, for outputs
// that cut long lines at their edge (the console's history).
#include <cstdint>
#include <vector>

#include "kstring.h"

// The pieces of `text`, each at most `width` wide when every character c
// takes advance(c). A line breaks at its last space that fits (the space is
// dropped); a word wider than the width is cut between characters. Every
// piece holds at least one character, so a width narrower than a character
// still ends. The whole text, as one piece, when it fits or width <= 0.
template <typename advancefn>
std::vector<kstring> WrapToWidth(const kstring& text, float width, advancefn advance) {
    std::vector<kstring> pieces;
    if (!(width > 0.0f)) {
        pieces.push_back(text);
        return pieces;
    }
    uint32_t start = 0;
    while (start < text.length) {
        float used = 0.0f;
        uint32_t end = start;
        uint32_t lastspace = UINT32_MAX;
        while (end < text.length) {
            const float next = used + advance(static_cast<uint8_t>(text.data[end]));
            if (next > width && end > start) break;
            if (text.data[end] == ' ') lastspace = end;
            used = next;
            ++end;
        }
        if (end == text.length) {
            pieces.push_back(kstring::Substring(text, start, end - start));
            break;
        }
        // Break at the last space of the piece, unless that leaves it empty.
        if (text.data[end] == ' ') lastspace = end;
        const uint32_t cut = lastspace != UINT32_MAX && lastspace > start ? lastspace : end;
        pieces.push_back(kstring::Substring(text, start, cut - start));
        start = cut;
        if (start < text.length && text.data[start] == ' ') ++start;
    }
    if (pieces.empty()) pieces.push_back(text);
    return pieces;
}

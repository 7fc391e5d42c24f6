#pragma once
// Channels of one RGBA pixel (R in the low byte) and the two ways the
// engine composes one pixel over another.
#include <cstdint>

// A colour as four bytes R, G, B, A.
struct kcolour {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
};

inline uint32_t PixelRed(uint32_t p) { return p & 0xFFu; }
inline uint32_t PixelGreen(uint32_t p) { return (p >> 8) & 0xFFu; }
inline uint32_t PixelBlue(uint32_t p) { return (p >> 16) & 0xFFu; }
inline uint32_t PixelAlpha(uint32_t p) { return p >> 24; }

inline uint32_t MakePixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16) | ((a & 0xFFu) << 24);
}

// Source s over destination d in integer arithmetic (divisions by 255 round
// down): an opaque source wins, a clear source keeps d, a clear destination
// takes s; otherwise colours mix by the source alpha a and the alpha
// becomes (alpha of d * (255 - a) + a * a) / 255.
uint32_t BlendPixel(uint32_t s, uint32_t d);

// Top t over bottom b in single precision with the usual "over" alpha
// 1 - (1 - ab)(1 - at); channels are truncated and keep their low 8 bits.
// Two fully transparent pixels give 0.
uint32_t BlendOver(uint32_t b, uint32_t t);

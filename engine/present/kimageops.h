#pragma once
// Pixel kernels over one picture: fill, mirrors, masks and recolouring,
// and the alpha parts of a colour transform. Each needs the pixels in
// memory; a record without pixels is left alone (or gives null).
#include <cstdint>

#include "kimage.h"

// Every pixel becomes R | G<<8 | B<<16 | A<<24.
void FillImage(kimage& image, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Swaps columns i and width-1-i in every row.
void MirrorImageHorizontal(kimage& image);
// Swaps rows i and height-1-i.
void MirrorImageVertical(kimage& image);

// A new opaque grey picture of the same size whose level is 255 - alpha:
// transparent pixels become white, opaque ones black.
kimage* MakeAlphaMaskImage(const kimage& source);

// A new picture in which every pixel p becomes BlendOver(colour, p with its
// R, G, B inverted). The colour is rgb (3 bytes), or the R, G, B of the
// first pixel when rgb is null, with the given alpha.
kimage* MakeRecolouredImage(const kimage& source, const uint8_t* rgb, uint8_t alpha);

// Every alpha A becomes trunc(A * factor / 255).
void ScaleImageAlpha(kimage& image, uint8_t factor);

// Every pixel (x, y) takes the alpha pattern[(x mod pw) + pw * (y mod ph)]
// and keeps its colour. A null pattern or a zero dimension changes nothing.
void ApplyAlphaPattern(kimage& image, const uint8_t* pattern, uint16_t patternwidth, uint16_t patternheight);

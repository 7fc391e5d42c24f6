#pragma once
// How vector quantities (E, H, the Poynting vector) map a component to a
// colour channel. Each CPU program is built with one of the two; the colour
// functions take it as a template parameter so that neither costs a test per
// pixel, and both can be exercised side by side.
#include <cstdint>

enum class vectorcolours : uint8_t {
  // t * 0.5 truncated, not limited: 0 to 128 for components within -M .. M;
  // larger channels carry into the next channel's byte.
  halved = 0,
  // t limited to 0 .. 255, then truncated.
  clamped = 1,
};

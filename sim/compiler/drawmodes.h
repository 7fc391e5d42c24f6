#pragma once
// Draw modes: the quantity shown live and by image measurements. The
// measurements section stores one per image measurement; the colour
// functions (fieldcolours.h) draw it.
#include <cstdint>

constexpr uint8_t DRAW_EMENERGY = 1;
constexpr uint8_t DRAW_EENERGY = 2;
constexpr uint8_t DRAW_MENERGY = 3;
constexpr uint8_t DRAW_EFIELD = 4;
constexpr uint8_t DRAW_HFIELD = 5;
constexpr uint8_t DRAW_PVECTOR = 6;
constexpr uint8_t DRAW_PVNORM = 7;

#pragma once

// One control point of a colour scale; components 0 to 1.
struct colourpoint {
  float r;
  float g;
  float b;
  float a;
};

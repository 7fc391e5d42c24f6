#pragma once
// A font record with metrics only (no glyphs to draw): enough for the
// console's layout rules. Released when its holder goes.
#include "kalphabet.h"

struct metricsfont {
  metricsfont() {
    font = new kalphabet();
    font->AddRef();
    font->lineskip = 17;
    font->ascent = 13;
  }
  ~metricsfont() { font->Release(); }
  metricsfont(const metricsfont&) = delete;
  metricsfont& operator=(const metricsfont&) = delete;

  kalphabet* font;
};

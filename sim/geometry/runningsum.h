#pragma once
// The value a float running sum reaches: start + step + step + ... (`times`
// additions, each rounded to float), found without making every addition.
// Arrays place their copies by such sums; jumping to a copy directly must
// land exactly where the additions one by one would.

#include <cstdint>

float RunningSum(float start, float step, int64_t times);

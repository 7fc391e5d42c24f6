#include "exactsteps.h"

#include <cmath>

int LowestBitExponent(float v) {
    if (v == 0.0f || !std::isfinite(v)) return v == 0.0f ? 1 << 20 : -(1 << 20);
    int exponent = 0;
    // v = m 2^exponent with m in [0.5, 1): m 2^24 is a whole number.
    auto significand = static_cast<uint32_t>(std::fabs(std::frexp(v, &exponent)) * 16777216.0);
    int lowest = exponent - 24;
    while ((significand & 1u) == 0u) {
        significand >>= 1;
        ++lowest;
    }
    return lowest;
}

int64_t WholeStepsBack(const float outer[3], const float inner[3]) {
    double q = 0.0;
    for (int r = 0; r < 3; ++r) {
        if (!std::isfinite(outer[r]) || !std::isfinite(inner[r])) return 0;
        if (inner[r] == 0.0f) {
            if (outer[r] != 0.0f) return 0;
            continue;
        }
        const double ratio = -static_cast<double>(outer[r]) / inner[r];
        if (!(ratio >= 1.0) || ratio != std::floor(ratio) || ratio > 16777216.0) return 0;
        if (static_cast<double>(outer[r]) != -ratio * inner[r]) return 0;
        if (q != 0.0 && ratio != q) return 0;
        q = ratio;
    }
    return static_cast<int64_t>(q);
}

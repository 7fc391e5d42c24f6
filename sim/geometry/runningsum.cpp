#include "runningsum.h"

#include <cmath>
#include <cstring>

#include "paintwork.h"

namespace {

// The floats around v that are all spaced by one unit u: the interior of its
// binade (for the smallest numbers, the whole subnormal range, across 0).
// Every float between lo and hi is a multiple of u, and so is every sum that
// lies between them.
struct spacing {
    double lo, hi, u;
};

// 2^power as a double, for the powers a float's units take (-149 to 104).
double PowerOfTwo(int power) {
    const uint64_t bits = static_cast<uint64_t>(power + 1023) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

spacing SpacingAround(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int field = static_cast<int>((bits >> 23) & 0xFF);  // finite here: below 255
    if (field == 0) {
        const double smallest = PowerOfTwo(-126), sub = PowerOfTwo(-149);
        return {-smallest + sub, smallest - sub, sub};
    }
    const int e = field - 127;
    const double u = PowerOfTwo(e - 23);
    const double low = PowerOfTwo(e) + u, high = PowerOfTwo(e + 1) - u;
    return v > 0 ? spacing{low, high, u} : spacing{-high, -low, u};
}

bool Inside(const spacing& s, double v) { return v >= s.lo && v <= s.hi; }

}  // namespace

// Inside one binade every sum x + step lands on a multiple of the binade's
// unit: x + step rounded is x + r for one r. Ties (step an odd number of
// half units) round to even, so after one tie every x is even and r is the
// same from then on. Two equal increments from three values of one binade
// thus fix r while the sums stay inside it: those additions are jumped over
// as one multiplication, exact in double; the crossings between binades (a
// few hundred at most) are made one addition at a time.
float RunningSum(float start, float step, int64_t times) {
    float x = start;
    while (times > 0) {
        AddPaintWork(1);  // a round is a unit of painting work (paintwork.h)
        const float w = x;
        const float y = w + step;
        --times;
        if (y == w || !std::isfinite(y) || times == 0) return y;  // stalls stay stalled
        const float z = y + step;
        --times;
        if (z == y || !std::isfinite(z) || times == 0) return z;
        const spacing s = SpacingAround(y);
        const double r = static_cast<double>(z) - y;
        x = z;
        if (!Inside(s, w) || !Inside(s, y) || !Inside(s, z) || static_cast<double>(y) - w != r) continue;
        // Each further addition goes from an x inside to x + r inside.
        const double room = r > 0 ? (s.hi - z) / r : (z - s.lo) / -r;
        const double whole = std::floor(room);
        const double jump = whole < static_cast<double>(times) ? whole : static_cast<double>(times);
        if (jump <= 0) continue;
        x = static_cast<float>(static_cast<double>(z) + jump * r);
        times -= static_cast<int64_t>(jump);
    }
    return x;
}

#include "pulsestart.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sourcerecords.h"

namespace {

// The table's bounds in units of the final time, as TabulateSourcePulse
// takes them (32-bit floats).
constexpr double kTableFirst = -0.05f;
constexpr double kTableLast = 1.05f;

// A time as a float, held within the float range (a run of an absurd final
// time must not overflow the conversion).
float TimeAsFloat(double t) {
  return static_cast<float>(std::clamp(t, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

}  // namespace

double PulseHalfLength(float width) {
  if (!(width > 0.0f)) return INFINITY;
  // exp(-x^2 / 2) = 2^-23 at x = sqrt(46 ln 2).
  return std::sqrt(46.0 * std::log(2.0)) / static_cast<double>(width);
}

startwindow LaunchingStarts(float width, float finaltime, double nearest, double farthest) {
  const double h = PulseHalfLength(width), t = finaltime;
  startwindow w;
  w.first = std::max(h - nearest, h + kTableFirst * t);
  w.last = std::min(t - h - farthest, kTableLast * t - h);
  return w;
}

float LaunchingStart(float width, float finaltime, double nearest, double farthest) {
  const startwindow w = LaunchingStarts(width, finaltime, nearest, farthest);
  if (w.Empty()) return TimeAsFloat(0.5 * (w.first + w.last));
  const double opens = 1.1 * static_cast<double>(PulseSpan()) / static_cast<double>(width);
  float start = TimeAsFloat(std::clamp(opens - nearest, w.first, w.last));
  // A window narrower than a float's step at this time: its middle.
  if (!w.Holds(start)) start = TimeAsFloat(0.5 * (w.first + w.last));
  return start;
}

pulsepassage PulsePassage(float start, float width, float finaltime, double nearest, double farthest) {
  const double h = PulseHalfLength(width), t = finaltime;
  const double first = std::max(static_cast<double>(start) - h, kTableFirst * t);
  const double last = std::min(static_cast<double>(start) + h, kTableLast * t);
  pulsepassage p;
  p.none = !(first <= last);
  p.first = first + nearest;
  p.last = last + farthest;
  return p;
}

double FinalTimeToLaunch(float width, double nearest, double farthest) {
  const double h2 = 2.0 * PulseHalfLength(width);
  return std::max({h2 + farthest - nearest, (h2 - nearest) / kTableLast, (h2 + farthest) / (1.0 - kTableFirst),
                   h2 / (kTableLast - kTableFirst)});
}

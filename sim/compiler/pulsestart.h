#pragma once
// When a source's pulse reaches the nodes it is put on. A source node
// samples the pulse at its retarded time t - (p . D) / c, so a surface far
// along -k from the grid's origin sees the pulse before the run begins, and
// one far along +k may see it after the run ends. These rules find the
// start times that launch the pulse whole at every node of its surfaces.
#include <cstdint>
#include <vector>

// One put of a source: its line and how far along k its source nodes lie.
struct pulseput {
  int64_t lineoffset = -1;  // where the put line starts in the description
  int32_t firstslot = 0;    // its slots in simgrid.sources
  int32_t nslots = 0;
  // The least and greatest delay, seconds, with which its source nodes see
  // the pulse timed at the grid's origin, at the speed of the media they
  // inject into (as the source update times them), widened by the half
  // shifts of a node's terms.
  double nearest = 0.0;
  double farthest = 0.0;
};

// What the start of one prototype is checked against, by prototype index.
struct pulselaunch {
  bool startgiven = false;       // the make line gives a start time (its 7th word)
  std::vector<pulseput> puts;    // the puts that placed source nodes, in line order
};

// Half the length of the pulse as seen in single precision: beyond it the
// envelope exp(-(width t)^2 / 2) lies below 2^-23 of its peak, under the
// resolution of the field it is added to. Infinite for a width of 0.
double PulseHalfLength(float width);

// The start times that launch a pulse whole at every node whose retarded
// offset lies in [nearest, farthest]: it must pass those nodes within the
// run (0 to finaltime) and lie within its table (-0.05 to 1.05 times the
// final time). Empty (first > last) when no start time does.
struct startwindow {
  double first = 0.0;
  double last = 0.0;
  bool Empty() const { return !(first <= last); }
  bool Holds(double start) const { return first <= start && start <= last; }
};
startwindow LaunchingStarts(float width, float finaltime, double nearest, double farthest);

// The start a source of no given start time gets when its default one does
// not launch it whole, and the one a warning proposes: as the default does
// at the origin, its table opens at time 0 at the nearest node, or as close
// to that as the window of launching starts (not empty) allows.
float LaunchingStart(float width, float finaltime, double nearest, double farthest);

// Where the pulse passes the nodes of [nearest, farthest] in run time: from
// `first` (the earliest node sees its front) to `last` (the latest node its
// end), clipped to the table. `none` when the table holds none of it.
struct pulsepassage {
  double first = 0.0;
  double last = 0.0;
  bool none = false;
};
pulsepassage PulsePassage(float start, float width, float finaltime, double nearest, double farthest);

// The shortest final time within which some start time launches the pulse
// whole at every node of [nearest, farthest].
double FinalTimeToLaunch(float width, double nearest, double farthest);

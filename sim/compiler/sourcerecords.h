#pragma once
// Plane-wave sources: prototypes made by "make" with their pulse tables, and
// the placement of a prototype on a segment or parallelogram of nodes, which
// makes one slot per distinct node code it covers.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "simgrid.h"
#include "vect3r.h"

// Highest number of source slots: a slot index is the low 16 bits of a code.
constexpr int64_t MAX_SOURCE_SLOTS = 0x10000;

// sqrt(80 ln 10) in single precision: the envelope exp(-(width t)^2 / 2) has
// fallen to 1e-40 at |t| = D / width, so the table covers 1.1 D / width.
float PulseSpan();

// The envelope peak when "make" gives no start time.
float DefaultPulseStart(float width, float finaltime);

// True when k and E make a wave: both non-zero and not parallel.
bool SourceVectorsUsable(const vect3r& k, const vect3r& e);

// True when a and b (neither of length 0) are perpendicular, to the
// rounding of their float components.
bool Perpendicular(const vect3r& a, const vect3r& b);

// The unit propagation direction of a made prototype, and the unit E
// direction it injects (E's part across k).
vect3r PropagationDirection(const simsource& prototype, const simgrid& grid);
vect3r UsedFieldDirection(const simsource& prototype);

// Fills a prototype: pulse parameters, directions and its pulse table, which
// the prototype owns. k and E must be usable (SourceVectorsUsable). False
// when the pulse table cannot be allocated (the prototype then owns nothing).
bool MakeSource(const vect3r& k, simsource& prototype, const simgrid& grid, const vect3r& e,
                float centre, float width, float start, float phase);

// Fills nsamples, samples, firstsample and samplestep. False when the table
// cannot be allocated (samples null, nsamples 0).
bool TabulateSourcePulse(const simgrid& grid, simsource& source);

// The same over the times [tablefirst, tablelast] in place of -0.05 to 1.05
// times the final time (the envelope's window still bounds it).
bool TabulateSourcePulse(const simgrid& grid, simsource& source, float tablefirst, float tablelast);

// Number of samples of a pulse window, in 64 bits; 0 for an empty window.
uint64_t PulseSampleCount(float firstsample, float last, float samplestep);

// The codes met by one placement, each with its slot id (0 for the first,
// then one above the highest id present), in order of meeting.
struct sourceidlist {
  std::vector<int32_t> codes;                  // codes[id]
  std::unordered_map<int32_t, int32_t> ids;    // code -> id
  // The id of a registered code, -1 when it is not in the list.
  int32_t Find(int32_t code) const;
};

// Appends the code with the next id unless the list holds it already.
void RegisterSourceId(sourceidlist& list, int32_t code);

// Fills one slot from the prototype for nodes of `code` on a surface of the
// given unit normal; takes the pulse table's ownership over when the
// prototype still has it.
void CopySourceToSlot(simsource& slot, simsource& prototype, const simgrid& grid,
                      const float normal[3], int32_t code);

// Outcome of one placement.
struct sourceplacement {
  simsource* slots = nullptr;  // the new slots (malloc); null when none
  int64_t count = 0;           // number of new slots
  bool toomany = false;        // firstslot + count would pass MAX_SOURCE_SLOTS; nothing coded
  bool nonormal = false;       // no normal (2D: none in the x-y plane): the slots inject nothing
  bool offgrid = false;        // some points of the surface lie off the grid (they place nothing)
  vect3r offgridpoint{};       // the first corner of the surface off the grid
  int64_t points = 0;          // points of the surface on nodes of the grid
  int64_t voidpoints = 0;      // of them, points on void nodes (they place nothing)
  int64_t pmlpoints = 0;       // of them, points on nodes of the absorbing layers
  // A node holds one source: the first put over it keeps it, a later one
  // skips it. The nodes this put makes sources, the nodes it skips because
  // an earlier put holds them, and those puts' slots (ascending, distinct).
  int64_t sourcenodes = 0;
  int64_t heldnodes = 0;
  std::vector<int32_t> heldslots;
  vect3r normal{};             // the surface's unit normal (zero when it has none)
  // Least and greatest x Dx + y Dy + z Dz (metres) over the nodes made
  // sources, D the prototype's direction; 0 when count is 0.
  double nearest = 0.0;
  double farthest = 0.0;
  // Least and greatest inverse phase speed (s/m) of the media the new slots
  // inject into (a dispersive one at its high-frequency constants); 0 when
  // count is 0.
  double leastinvspeed = 0.0;
  double greatestinvspeed = 0.0;
};

// Places the prototype on origin + i u + j w (i < ceil(|u| + 1), j < ceil(|w| + 1))
// and codes the covered nodes 0x130000 + firstslot + id.
sourceplacement PutSurfaceSource(const vect3r& origin, simgrid& grid, simsource& prototype,
                                 const vect3r& u, const vect3r& w, int32_t firstslot);

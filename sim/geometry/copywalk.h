#pragma once
// Paints a row of copies (of a body, of a row of an array, of a layer) whose
// placements move monotonically along each axis, at a cost bounded by the
// grid rather than by their count, with exactly the nodes that painting
// every copy in turn would give:
// - copies whose box cannot meet the grid paint nothing and are skipped;
// - a copy writing exactly what the copy before it wrote changes nothing,
//   so a run of such copies (steps too small to move them off their nodes)
//   is painted once. Runs are found by comparing recordings of what the
//   copies would write (see paintrecording): every sample's node moves
//   monotonically with the placement, so two copies that write the same
//   have every copy between them writing the same too.

#include <cstdint>
#include <functional>

#include "kmatrix.h"
#include "paintbounds.h"

struct simgrid;

// The boxes of the extreme copies of a group of copies (a row, a layer):
// along each axis every copy of the group lies between them. They are
// tested one by one rather than as one box, so that the far copies of a
// long group do not widen the rounding margin granted to the near ones.
struct copyboxes {
    paintbounds box[4];
    int count = 0;
    void Add(const paintbounds& b) { box[count++] = b; }
    bool Empty() const;
};

struct copylevel {
    int64_t count = 1;
    // Placed by running sums: a placement that stops moving never moves again.
    bool runningsum = false;
    // Distinguishes the marks of this level in an enclosing recording.
    uint64_t tag = 0;
    // The exact transform of copy i.
    std::function<kmatrix(int64_t)> place;
    // The space that one part of the copy placed there may paint. A copy is skipped when no part can meet the grid: the
    // parts of a body far apart from each other are not merged into one box.
    size_t parts = 1;
    std::function<copyboxes(const kmatrix&, size_t part)> box;
    std::function<void(const kmatrix&)> paint;

    // Optional, for the copies stepping back over each other: this level's
    // step, and the level inside each copy (a row placed from the copy by
    // `innercount` running sums of `innerstep`, with the boxes of its
    // copies). When this step is a whole number q of inner steps pointing
    // back and every sum is exact, copy k's inner row is copy k + 1's
    // shifted by q places: all that copy k paints, copy k + 1 paints again
    // afterwards, and only the last copy of a range needs painting.
    float step[3] = {0.0f, 0.0f, 0.0f};
    float innerstep[3] = {0.0f, 0.0f, 0.0f};
    int64_t innercount = 0;
    std::function<copyboxes(const kmatrix&, size_t part)> innerbox;
};

void PaintCopies(const copylevel& level, const simgrid& grid);

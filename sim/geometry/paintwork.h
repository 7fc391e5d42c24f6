#pragma once
// The work of painting one geometry section, measured, with a ceiling.
//
// Arrays, rotations and entities placed by name multiply their copies: two
// nested arrays whose steps never repeat each other place every pair of
// their copies, and each pair lands somewhere new, so the work is the
// product of their counts (2^31 x 2^31 at worst) however small the grid.
// No exact shortcut covers every such nesting, so the painting measures its
// work and, past a budget that no sensible description comes near (see
// PaintWorkBudget), stops: the section then fails with an "error : " line
// naming the outermost object being painted. Below the budget nothing
// changes: the grid and the log are those of painting every copy.
//
// The unit of work is one step of a painter's loop (a raster sample, a row,
// a disc, a face), one write noted by a recording, or one round of a
// running sum (runningsum.h); a copy placed (to be painted, compared or
// tested against the grid), a child painted and a child's reach measured
// cost 32 units each (see paintwork.cpp for the figures).

#include <atomic>
#include <cstdint>

struct simgrid;
class GeometryFunctor;

// Work done on this thread, counted by the painters as they go, and the
// count past which the section's budget is overrun (never while no section
// is being painted).
extern thread_local uint64_t paintworkdone;
extern thread_local uint64_t paintworklimit;
// While a section is painted under a paintworkstop: the flags that ask for
// the painting to be given up, and which of their bits do.
extern thread_local const std::atomic<uint8_t>* paintstopflags;
extern thread_local uint8_t paintstopbits;
inline void AddPaintWork(uint64_t units) { paintworkdone += units; }
inline bool PaintStopAsked() {
    return paintstopflags != nullptr && (paintstopflags->load(std::memory_order_relaxed) & paintstopbits) != 0;
}
// Whether the budget is overrun, or the painting is to be given up: a
// painter's loops stop at once (a single shape may take far more than the
// budget, as a box with an infinite edge walking 2^24 faces of 20 lines each).
inline bool PaintWorkOverrun() { return paintworkdone > paintworklimit || PaintStopAsked(); }

// The units a section may spend on a grid of this many nodes.
uint64_t PaintWorkBudget(double nodes);

// Starts measuring (nothing spent) the painting of a section on `grid`
// (null: the budget of an empty grid), and ends it: outside a section's
// painting nothing stops.
void StartPaintWork(const simgrid* grid);
void FinishPaintWork();

// Spends the work of one copy, child or reach; false once the budget is
// spent (the first time, the error is logged), and painting then stops.
bool ChargePaintWork();

// Whether the budget has been spent since StartPaintWork (the first time,
// the error is logged).
bool PaintWorkSpent();

// The compilation of a run that is stopped (or replaced by a new start)
// while it paints need not finish its painting, which may take up to the
// whole budget: while one of these lives on a thread, the sections painted
// there stop as soon as any of `bits` is set in `flags`, failing with an
// "error : " line that says the compilation was stopped.
class paintworkstop {
public:
    paintworkstop(const std::atomic<uint8_t>& flags, uint8_t bits);
    ~paintworkstop();
    paintworkstop(const paintworkstop&) = delete;
    paintworkstop& operator=(const paintworkstop&) = delete;
};

// Names the object that painting is inside while one of these lives: the
// outermost one with a line names the error.
class paintworkscope {
public:
    explicit paintworkscope(const GeometryFunctor& object);
    ~paintworkscope();
    paintworkscope(const paintworkscope&) = delete;
    paintworkscope& operator=(const paintworkscope&) = delete;

private:
    bool outermost;
};

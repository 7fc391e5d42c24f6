#include "paintwork.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "diagnosticlines.h"
#include "geometryfunctor.h"
#include "geometrylog.h"
#include "simcompiler.h"
#include "simgrid.h"

thread_local uint64_t paintworkdone = 0;
thread_local uint64_t paintworklimit = UINT64_MAX;
thread_local const std::atomic<uint8_t>* paintstopflags = nullptr;
thread_local uint8_t paintstopbits = 0;

namespace {

// Measured in the release build. A unit takes 2 to 10 ns, whatever the mix
// of copies, raster samples and running sums (nested arrays, rotations in
// arrays and arrays in rotations, entities placed by name, bodies larger
// than the grid). A copy costs about as much as 32 samples.
constexpr uint64_t kPlacementWork = 32;
// What real geometry needs: a lattice with a copy on every node (spheres
// of one sample) takes about 80 units per node, one copy every 4 nodes
// about 20, a body covering the whole grid 8 to 10; the examples and test
// descriptions at most 630 000 units; a thin grid costs more per node (a
// box over a one-plane grid walks rows of one node: about 36 units per
// node). So a grid may take 1024 units per node (some twenty bodies
// overlapping over the whole grid, thin or not: layered and overlapping
// structures are painted in full), and never less than 2^24
// units: a small grid stops within about 0.15 s of painting (in the fuzz
// build, 20 to 40 times slower, within a few seconds). The 2^20 copies of a
// drifting rotation take 80 to 95 million units (about 0.3 s): painted on
// grids of 95 000 nodes and more, refused on smaller ones.
constexpr uint64_t kMinPaintWork = uint64_t{1} << 24;
constexpr double kPaintWorkPerNode = 1024.0;

// One compilation paints at a time, like the entity registry.
uint64_t budget = 0;
bool measuring = false;
bool stopped = false;
const GeometryFunctor* outermostobject = nullptr;
// The flags of this thread's paintworkstop; they reach the painters only
// while a section is painted.
thread_local const std::atomic<uint8_t>* stopwatched = nullptr;
thread_local uint8_t stopwatchedbits = 0;

void LogStopped() {
    const std::string where = currentcompiler != nullptr ? currentcompiler->path.c_str() : "";
    GeometryLog("error : %s%sthe compilation was stopped while it painted the geometry\n", where.c_str(),
                where.empty() ? "" : " : ");
}

void LogSpent() {
    std::string where = currentcompiler != nullptr ? currentcompiler->path.c_str() : "";
    const char* what = "the geometry";
    if (outermostobject != nullptr) {
        if (!where.empty()) where += ", ";
        const int64_t offset = outermostobject->source.offset;
        const int64_t number = currentcompiler != nullptr ? DescriptionLineNumber(*currentcompiler, offset) : 0;
        where += "line " + std::to_string(number) + " (\"" + outermostobject->source.text.c_str() + "\")";
        // The budget is the section's: the object named is the one being
        // painted when it ran out, most often the copies that spent it.
        what = "the geometry up to this object";
    }
    if (!where.empty()) where += " : ";
    if (currentcompiler != nullptr)
        NameGeometryLine(currentcompiler->simfile, outermostobject != nullptr ? outermostobject->source.offset : -1);
    GeometryLog("error : %spainting %s takes more than %llu units of work, the most a description on this grid "
                "may take (nested arrays, rotations and entities placed by name multiply their copies)\n",
                where.c_str(), what, static_cast<unsigned long long>(budget));
}

}  // namespace

uint64_t PaintWorkBudget(double nodes) {
    const double scaled = kPaintWorkPerNode * std::max(nodes, 0.0);
    return scaled > static_cast<double>(kMinPaintWork) ? static_cast<uint64_t>(std::min(scaled, 1e18))
                                                       : kMinPaintWork;
}

void StartPaintWork(const simgrid* grid) {
    const double nodes =
        grid != nullptr ? static_cast<double>(grid->nnodesx) * grid->nnodesy * grid->nnodesz : 0.0;
    budget = PaintWorkBudget(nodes);
    paintworklimit = paintworkdone + budget;
    measuring = true;
    stopped = false;
    outermostobject = nullptr;
    paintstopflags = stopwatched;
    paintstopbits = stopwatchedbits;
}

void FinishPaintWork() {
    paintworklimit = UINT64_MAX;
    paintstopflags = nullptr;
    measuring = false;
    stopped = false;
    outermostobject = nullptr;
}

bool ChargePaintWork() {
    AddPaintWork(kPlacementWork);
    return !PaintWorkSpent();
}

bool PaintWorkSpent() {
    if (stopped || !measuring || !PaintWorkOverrun()) return stopped;
    stopped = true;
    if (PaintStopAsked()) LogStopped();
    else LogSpent();
    return true;
}

paintworkstop::paintworkstop(const std::atomic<uint8_t>& flags, uint8_t bits) {
    stopwatched = &flags;
    stopwatchedbits = bits;
}

paintworkstop::~paintworkstop() {
    stopwatched = nullptr;
    stopwatchedbits = 0;
}

paintworkscope::paintworkscope(const GeometryFunctor& object)
    : outermost(outermostobject == nullptr && object.source.offset >= 0) {
    if (outermost) outermostobject = &object;
}

paintworkscope::~paintworkscope() {
    if (outermost) outermostobject = nullptr;
}

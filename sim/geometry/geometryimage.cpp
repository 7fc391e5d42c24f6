#include "geometryimage.h"

#include <algorithm>

#include "compilerlines.h"
#include "geometrylog.h"
#include "kimagefile.h"
#include "kmatrix.h"
#include "materials.h"
#include "paintbounds.h"
#include "paintwork.h"
#include "rasterisers.h"
#include "readfilenotes.h"
#include "simcompiler.h"
#include "simgrid.h"

namespace {

// A translation truncated toward zero; values beyond any grid are held at a
// bound that still lies outside every grid (and NaN counts as 0).
int64_t TruncatedOffset(float value) {
    if (!(value == value)) return 0;
    if (value > 4.0e9f) return static_cast<int64_t>(4e9);
    if (value < -4.0e9f) return static_cast<int64_t>(-4e9);
    return static_cast<int64_t>(value);
}

// The material whose colour the pixel comes within NEAR_COLOUR_LEVELS of on
// every channel (alpha included), the closest first; void when none does.
// The exact colours have been matched before: those never come here.
int32_t NearMaterialCode(uint32_t pixel) {
    if (currentcompiler == nullptr) return NODECODE_VOID;
    int32_t found = NODECODE_VOID;
    int best = NEAR_COLOUR_LEVELS + 1;
    for (const auto& [code, colour] : currentcompiler->colourmap) {
        if (NodeKind(code) == NODEKIND_VOID) continue;
        int distance = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = static_cast<int>((pixel >> shift) & 0xff), b = static_cast<int>((colour >> shift) & 0xff);
            distance = std::max(distance, a > b ? a - b : b - a);
        }
        if (distance < best) {
            best = distance;
            found = code;
        }
    }
    return found;
}

}  // namespace

bool GeometryImage::Parse(FILE*, const kstring& line, uint32_t wordcount, const kstring* words) {
    if (wordcount < 2) {
        GeometryLog("error : unable to load geometry image from command \"%s\"\n", line.c_str());
        return false;
    }
    kstring path = currentcompiler != nullptr ? currentcompiler->folder : kstring();
    path.Append(words[1]);
    // The run's own log or lock file read as a picture: refused (its line).
    if (currentcompiler != nullptr && !MayReadAsInput(*currentcompiler, path, "geometry image")) return false;
    picture.LoadImage(path);
    const vect2r size = picture.GetSize();
    const int width = static_cast<int>(size.x);
    const int height = static_cast<int>(size.y);
    if ((width == 0 || height == 0) && PictureRefusal()[0] != '\0') {
        GeometryLog("error : in command \"%s\", picture %s was not loaded : %s\n", line.c_str(), path.c_str(),
                    PictureRefusal());
        return false;
    }
    if (width == 0 || height == 0) {
        GeometryLog("error : in command \"%s\", image size is %dx%d (probably could not be "
                    "loaded: are you sure %s file exists?)\n",
                    line.c_str(), width, height, path.c_str());
        return false;
    }

    // Read: no output of the run may be written over it.
    if (currentcompiler != nullptr) NoteReadFile(*currentcompiler, path, "geometry image");

    const simgrid* grid = GeometryGrid();
    const int32_t lastplane = grid != nullptr ? grid->nnodesz - 1 : 0;
    firstnodez = 0;
    lastnodez = lastplane;
    if (wordcount > 2) {
        int32_t value = 0;
        ScanInt(words[2], value);
        firstnodez = value;
        if (value < 0 || value > lastplane) {
            firstnodez = 0;
            if (GeometryVerbose())
                GeometryLog("warning : in command \"%s\", found firstnodez = %d.\n\tFirstnodez "
                            "should be in range {0,...,%d}, so firstnodez was resetted to 0.\n",
                            line.c_str(), value, lastplane);
        }
        lastnodez = firstnodez;  // one plane unless a fourth word follows
    }
    if (wordcount > 3) {
        int32_t value = firstnodez;
        ScanInt(words[3], value);
        lastnodez = value;
        if (value < 0 || value > lastplane) {
            lastnodez = firstnodez;
            if (GeometryVerbose())
                GeometryLog("warning : in command \"%s\", found lastnodez = %d.\n\tLastnodez "
                            "should be in range {0,...,%d}, so lastnodez was resetted to "
                            "firstnodez (%d).\n",
                            line.c_str(), value, lastplane, firstnodez);
        } else if (value < firstnodez) {
            lastnodez = firstnodez;
            if (GeometryVerbose())
                GeometryLog("warning : in command \"%s\", found lastnodez = %d < firstnodez = %d, "
                            "so lastnodez was resetted to firstnodez (%d).\n",
                            line.c_str(), value, firstnodez, firstnodez);
        }
    }
    if (GeometryVerbose())
        GeometryLog("Loaded geometry image %s for use from nodez = %d to nodez = %d.\n",
                    path.c_str(), firstnodez, lastnodez);
    // Counted as it paints, so that an image that paints nothing is said.
    nodespainted = 0;
    pixelsovergrid = 0;
    nearpixels.clear();
    return true;
}

void GeometryImage::Paint(const kmatrix* parent) {
    simgrid* grid = GeometryGrid();
    const kimage* pixels = picture.image;
    if (grid == nullptr || pixels == nullptr || pixels->pixels == nullptr) return;
    // Only the parent's translation applies, truncated toward zero.
    int64_t ox = 0, oy = 0, oz = 0;
    if (parent != nullptr) {
        ox = TruncatedOffset(parent->At(0, 3));
        oy = TruncatedOffset(parent->At(1, 3));
        oz = TruncatedOffset(parent->At(2, 3));
    }
    // Only the pixels over the grid can write a node: a picture far larger
    // than the grid, or placed beside it, costs no more than its part inside.
    const int64_t ifirst = std::max<int64_t>(0, -ox);
    const int64_t ilast = std::min<int64_t>(pixels->width, grid->nnodesx - ox);
    const int64_t jfirst = std::max<int64_t>(0, -oy);
    const int64_t jlast = std::min<int64_t>(pixels->height, grid->nnodesy - oy);
    // Each pixel over the grid, on each plane, is a unit of painting work.
    if (ilast > ifirst && jlast > jfirst)
        AddPaintWork(static_cast<uint64_t>((ilast - ifirst) * (jlast - jfirst)) *
                     static_cast<uint64_t>(lastnodez - firstnodez + 1));
    const int64_t planefirst = std::max<int64_t>(firstnodez + oz, 0);
    const int64_t planelast = std::min<int64_t>(lastnodez + oz, grid->nnodesz - 1);
    const bool overplanes = planefirst <= planelast;
    if (ilast > ifirst && jlast > jfirst && overplanes) pixelsovergrid += (ilast - ifirst) * (jlast - jfirst);
    int64_t written = 0;
    // The last colour that matched nothing, and what it is near: pictures
    // repeat their colours.
    uint32_t lastunmatched = 0;
    int32_t lastnear = NODECODE_VOID;
    bool unmatchedseen = false;
    for (int64_t i = ifirst; i < ilast; ++i) {
        for (int64_t j = jfirst; j < jlast; ++j) {
            const uint32_t pixel = ImagePixel(*pixels, static_cast<int32_t>(i), static_cast<int32_t>(j));
            const int32_t code = ColourMaterialCode(pixel);
            // Colours of no material (and the void material) leave nodes as
            // they are; a colour a few levels off a material's is counted, to
            // be told.
            if (NodeKind(code) == NODEKIND_VOID) {
                if (!overplanes || code != NODECODE_VOID) continue;
                if (!unmatchedseen || pixel != lastunmatched) {
                    lastunmatched = pixel;
                    lastnear = NearMaterialCode(pixel);
                    unmatchedseen = true;
                }
                if (lastnear != NODECODE_VOID) ++nearpixels[lastnear];
                continue;
            }
            const int64_t x = static_cast<int64_t>(i) + ox;
            const int64_t y = static_cast<int64_t>(j) + oy;
            if (x < 0 || x >= grid->nnodesx || y < 0 || y >= grid->nnodesy) continue;
            simmaterial* material = MaterialOfCode(*grid, code);
            for (int32_t z = firstnodez; z <= lastnodez; ++z) {
                const int64_t plane = static_cast<int64_t>(z) + oz;
                if (plane < 0 || plane >= grid->nnodesz) continue;
                WriteNodeAt(*grid, material, code, static_cast<int32_t>(x),
                            static_cast<int32_t>(y), static_cast<int32_t>(plane));
                ++written;
            }
        }
    }
    if (nodespainted >= 0) nodespainted += written;
}

void GeometryImage::Reach(const kmatrix* parent, paintbounds& bounds) const {
    const kimage* pixels = picture.image;
    if (pixels == nullptr || pixels->pixels == nullptr) return;
    double ox = 0, oy = 0, oz = 0;
    if (parent != nullptr) {
        ox = static_cast<double>(TruncatedOffset(parent->At(0, 3)));
        oy = static_cast<double>(TruncatedOffset(parent->At(1, 3)));
        oz = static_cast<double>(TruncatedOffset(parent->At(2, 3)));
    }
    bounds.AddPoint(ox, oy, oz + firstnodez, 1.0);
    bounds.AddPoint(ox + pixels->width, oy + pixels->height, oz + lastnodez + 1.0, 1.0);
}

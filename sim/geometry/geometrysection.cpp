// The $$geometry section: a root entity reads the section body, paints it
// into the node planes, and every geometry object is released.
#include "geometrysection.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "compilerlines.h"
#include "diagnosticlines.h"
#include "geometryentity.h"
#include "geometryimage.h"
#include "geometrylog.h"
#include "materials.h"
#include "paintwork.h"
#include "sectionheaders.h"

namespace {

// The display colours of the materials, as an image must hold them:
// 3050c0 for "glass", ... (the first twelve).
std::string MaterialColoursText(const simcompiler& compiler) {
    const simgrid& g = *compiler.grid;
    std::string text;
    int shown = 0;
    const auto add = [&](int32_t code, const kstring& name) {
        const auto colour = compiler.colourmap.find(code);
        if (colour == compiler.colourmap.end()) return;
        if (++shown > 12) {
            if (shown == 13) text += ", ...";
            return;
        }
        char entry[32];
        std::snprintf(entry, sizeof entry, "%06x", static_cast<unsigned>(RrggbbOfColour(colour->second)));
        if (!text.empty()) text += ", ";
        text += entry;
        text += " for \"";
        text += name.c_str();
        text += '"';
    };
    const int64_t nconstant = std::min<int64_t>(g.nmaterials, compiler.constantnames.size());
    for (int64_t i = 0; i < nconstant; ++i) add(static_cast<int32_t>(i), compiler.constantnames[i]);
    const int64_t narbitrary = std::min<int64_t>(g.narbitrary, compiler.arbitrarynames.size());
    for (int64_t i = 0; i < narbitrary; ++i)
        add(MakeNodeCode(ArbitraryKind(g.arbitrary[i].neps, g.arbitrary[i].nmu), static_cast<int32_t>(i)),
            compiler.arbitrarynames[i]);
    return text;
}

// The name of a material's node code, as its line gave it.
std::string MaterialNameOfCode(const simcompiler& compiler, int32_t code) {
    const simgrid& g = *compiler.grid;
    if (NodeKind(code) == NODEKIND_CONSTANT) {
        if (code < g.nmaterials && code < static_cast<int32_t>(compiler.constantnames.size()))
            return compiler.constantnames[code].c_str();
        return {};
    }
    const int32_t index = NodeIndex(code);
    if (index < g.narbitrary && index < static_cast<int32_t>(compiler.arbitrarynames.size()))
        return compiler.arbitrarynames[index].c_str();
    return {};
}

// Pixels a few levels off a material's colour: a JPEG's or an editor's
// near colours, which paint nothing. Said at the image's line, with how many
// and near which material, the most first; an image that paints no node at
// all says that too. False when there are none.
bool WarnNearColours(simcompiler& compiler, const GeometryImage& image) {
    if (image.nearpixels.empty()) return false;
    std::vector<std::pair<int64_t, int32_t>> counts;
    int64_t total = 0;
    for (const auto& [code, count] : image.nearpixels) {
        counts.emplace_back(count, code);
        total += count;
    }
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string which;
    for (const auto& [count, code] : counts) {
        const auto colour = compiler.colourmap.find(code);
        char entry[64];
        std::snprintf(entry, sizeof entry, "%lld near %06x", static_cast<long long>(count),
                      colour == compiler.colourmap.end() ? 0u
                                                         : static_cast<unsigned>(RrggbbOfColour(colour->second)));
        if (!which.empty()) which += ", ";
        which += entry;
        which += " for \"" + MaterialNameOfCode(compiler, code) + "\"";
    }
    NameGeometryLine(compiler.simfile, image.source.offset);
    CompileLog(compiler,
               "warning : %s%lld pixel(s) of the image over the grid come within %d levels of a material's colour "
               "without matching it (%s) : they paint nothing and leave their nodes as they are, as a pixel names a "
               "material only by its exact colour, fully opaque; a lossy format (JPEG) or an editor's smoothing "
               "shifts colours so : save the picture as PNG or BMP\n",
               image.nodespainted == 0 ? "the image paints no node : " : "", static_cast<long long>(total),
               NEAR_COLOUR_LEVELS, which.c_str());
    NameGeometryLine(compiler.simfile, -1);
    return true;
}

// A shape that wrote no node in any of its copies lies off the grid, or so
// close to its edge and so thin that its samples all fall outside (shapes that paint nothing by their own parameters were said at their
// line). Said at the shape's line, in the order of the lines; a named entity
// is looked at once however often it is placed.
void WarnShapesOffGrid(simcompiler& compiler, const GeometryEntity& body,
                       std::unordered_set<const GeometryFunctor*>& seen) {
    const simgrid& g = *compiler.grid;
    // A rotation of no copy paints nothing of its body, on or off the grid.
    const auto* rotation = dynamic_cast<const GeometryRotation*>(&body);
    if (rotation != nullptr && rotation->count <= 0) return;
    for (const GeometryFunctor* child : body.children) {
        if (!seen.insert(child).second) continue;
        if (const auto* inner = dynamic_cast<const GeometryEntity*>(child)) {
            WarnShapesOffGrid(compiler, *inner, seen);
            continue;
        }
        const auto* image = dynamic_cast<const GeometryImage*>(child);
        if (child->nodespainted != 0) {
            if (image != nullptr) WarnNearColours(compiler, *image);
            continue;
        }
        if (image != nullptr && WarnNearColours(compiler, *image)) continue;
        NameGeometryLine(compiler.simfile, child->source.offset);
        // An image over the grid that paints nothing holds no material's colour.
        if (image != nullptr && image->pixelsovergrid > 0) {
            const std::string colours = MaterialColoursText(compiler);
            CompileLog(compiler,
                       "warning : the image paints no node : none of its pixels over the grid has the colour of a "
                       "material (%s%s; a pixel must match one exactly, fully opaque), and pixels of any other "
                       "colour leave their nodes as they are\n",
                       colours.empty() ? "no material is defined" : "the material colours are ", colours.c_str());
            continue;
        }
        const std::vector<kstring> words = kstring::Tokenize(child->source.text);
        const kstring keyword = words.empty() ? kstring("shape") : words[0];
        CompileLog(compiler,
                   "warning : the %s lies off the grid of %d x %d x %d nodes : it paints no node (every "
                   "point it samples falls outside the grid)\n",
                   keyword.c_str(), g.nnodesx, g.nnodesy, g.nnodesz);
    }
    NameGeometryLine(compiler.simfile, -1);
}

// Every node still void: nothing is ever updated, and no source or
// measurement can be placed on the grid.
void WarnNothingPainted(simcompiler& compiler, int64_t headeroffset) {
    const simgrid& g = *compiler.grid;
    if (!g.nodes) return;
    for (int32_t z = 0; z < g.nnodesz; ++z) {
        if (!g.nodes[z]) return;
        const int64_t count = PlaneNodeCount(g);
        for (int64_t i = 0; i < count; ++i)
            if (NodeKind(g.nodes[z][i].nodecode) != NODEKIND_VOID) return;
    }
    NameDiagnosticLine(compiler, headeroffset);
    CompileLog(compiler,
               "warning : the $$geometry section paints no node : every node is void (no material painted), "
               "and void nodes are never updated, so their fields stay zero\n");
    NameDiagnosticLine(compiler, -1);
}

}  // namespace

bool ReadGeometrySection(simcompiler& compiler) {
    CompileLog(compiler, "\n$$geometry\n");
    // The materials reader left the file at the header that ended its
    // section. Anything but the geometry header means the section is missing
    // or misplaced; reading on would take the following sections for geometry.
    kstring header;
    ReadDescriptionLine(compiler, header);
    const int64_t headeroffset = compiler.lineoffset;
    if (!IsHeaderLine(header) || !LineContains(header, "geometry")) {
        CompileLog(compiler, "error : expected the \"$$geometry\" section header, found \"%s\"\n",
                   header.c_str());
        return false;
    }
    // The root lives for this section only: its children are released below
    // and the named entities by the registry, so nothing of it outlasts the section.
    GeometryEntity root;

    // The root stops at the next section's header (consumed) or at "end". A
    // nested body cut short by that header, or nested too deeply, has been
    // reported and fails the section; a file ending inside the section is
    // left to the next reader. Painting that runs over its budget (see
    // paintwork.h) has been reported and fails the section too.
    const bool read = root.Read(compiler.simfile);
    const bool unclosedbody = !read && (root.headerreached || root.abandoned);
    bool painted = false;
    if (!unclosedbody) {
        StartPaintWork(compiler.grid);
        root.Paint(nullptr);
        painted = !PaintWorkSpent();
        FinishPaintWork();
    }
    if (painted) {
        std::unordered_set<const GeometryFunctor*> seen;
        WarnShapesOffGrid(compiler, root, seen);
        WarnNothingPainted(compiler, headeroffset);
        // The root ends at the next header, which it consumes: the limits
        // reader starts after it, whatever section it opens.
        if (root.headerreached)
            WarnUnexpectedHeader(compiler, root.headeroffset, "limits",
                                 "the lines before this header were read as geometry, and those after it are read "
                                 "as the $$limits section, which skips all but its PML lines");
    }

    // The unnamed objects go with the root's children, then the registry
    // destroys the named ones once each.
    root.ReleaseChildren();
    ClearEntityRegistry();
    return painted;
}

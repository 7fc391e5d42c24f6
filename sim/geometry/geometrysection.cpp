// The $$geometry section: a root entity reads the section body, paints it
// into the node planes, and every geometry object is released.
#include "geometrysection.h"

#include "compilerlines.h"
#include "geometryentity.h"
#include "paintwork.h"

bool ReadGeometrySection(simcompiler& compiler) {
    CompileLog(compiler, "\n$$geometry\n");
    // The materials reader left the file at the header that ended its
    // section. Anything but the geometry header means the section is missing
    // or misplaced; reading on would take the following sections for geometry.
    kstring header;
    ReadDescriptionLine(compiler, header);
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

    // The unnamed objects go with the root's children, then the registry
    // destroys the named ones once each.
    root.ReleaseChildren();
    ClearEntityRegistry();
    return painted;
}

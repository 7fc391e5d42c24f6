/*
 * While an instance lives, glyph drawing goes to Record, which appends each requested sprite, cell
 * and corner to one static list that the constructor empties; the destructor restores the earlier
 * drawer.
 */
#pragma once
// Records the glyph quads that text drawing asks for, instead of drawing.
#include <vector>

#include "ksprite.h"
#include "textlayout.h"

struct drawnglyph {
    const ksprite* sprite;
    rect2r cell;
    vect3r corner;
};

class glyphrecorder {
public:
    glyphrecorder() { previous = SetGlyphDrawer(&Record); Drawn().clear(); }
    ~glyphrecorder() { SetGlyphDrawer(previous); }
    static std::vector<drawnglyph>& Drawn()
    {
        static std::vector<drawnglyph> drawn;
        return drawn;
    }

private:
    static void Record(ksprite& sprite, const rect2r& cell, const vect3r& corner)
    {
        Drawn().push_back({&sprite, cell, corner});
    }
    kglyphdrawer previous;
};

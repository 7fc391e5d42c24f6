#include "charpos.h"

charpos::~charpos()
{
    Empty();
}

void charpos::Empty()
{
    for (uint32_t k = 0; k < nlines; ++k) {
        if (glyphs)
            delete[] glyphs[k];
        if (positions)
            delete[] positions[k];
        if (metrics)
            delete[] metrics[k];
    }
    delete[] glyphs;
    delete[] positions;
    delete[] metrics;
    delete[] nglyphs;
    delete[] firstvisible;
    delete[] nvisible;
    delete selection;
    glyphs = nullptr;
    positions = nullptr;
    metrics = nullptr;
    nglyphs = nullptr;
    firstvisible = nullptr;
    nvisible = nullptr;
    selection = nullptr;
    nlines = 0;
    baseline = 0.0f;
    lineskip = 0;
}

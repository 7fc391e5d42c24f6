/*
 * Base objects read nothing, paint nothing and add no bounds.
 */
#include "geometryfunctor.h"

bool GeometryFunctor::Parse(FILE*, const kstring&, uint32_t, const kstring*) { return true; }

void GeometryFunctor::Paint(const kmatrix*) {}

void GeometryFunctor::Reach(const kmatrix*, paintbounds&) const {}

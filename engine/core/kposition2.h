#pragma once
// A 3 x 2 kmatrix with its own type id and name; the input state keeps its
// pick ray in one. Text and stored forms are those of kmatrix ("3;2;...").

#include "kmatrix.h"

class kposition2 : public kmatrix {
public:
    kposition2() : kmatrix(3, 2, 0) {}  // the 3 x 2 zero matrix

    // Copies the other's elements into this one's array: as many as both
    // hold, at most six. A position that lost its shape (emptied by a read)
    // becomes 3 x 2 again first.
    void CopyFrom(const kmatrix& other);

    uint32_t TypeId() const override { return 0x10C11; }
    kstring& TypeName(kstring& out) const override;
};

/*
 * Implements kposition2's copy, which restores the 3 x 2 shape before copying at most six floats
 * from the other matrix, and its type name.
 */
#include "kposition2.h"

#include <cstring>

#include "kstring.h"

void kposition2::CopyFrom(const kmatrix& other) {
    if (&other == this) return;
    if (data == nullptr || rows != 3 || cols != 2) Fill(3, 2, 0.0f);
    if (other.data == nullptr) return;
    const uint32_t theirs = other.ElementCount();
    const uint32_t n = theirs < 6 ? theirs : 6;
    std::memcpy(data, other.data, sizeof(float) * n);
}

kstring& kposition2::TypeName(kstring& out) const {
    out = "kposition2";
    return out;
}

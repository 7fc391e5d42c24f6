// kposition2: a 3 x 2 kmatrix with its own type, and CopyFrom that never
// writes past its own elements.

#include <gtest/gtest.h>

#include <string>

#include "kposition2.h"
#include "kstring.h"

namespace {

// Renders a matrix with ToText and flags 0: rows, columns, then the elements row by row, all
// joined by ';'.
std::string TextOf(const kmatrix& m) {
    kstring out;
    m.ToText(out, 0);
    return out.c_str();
}

}  // namespace

TEST(Kposition2, IsA3By2ZeroMatrixWithItsOwnType) {
    kposition2 p;
    kstring name;
    EXPECT_EQ(TextOf(p), "3;2;0;0;0;0;0;0");
    EXPECT_EQ(p.TypeId(), 0x10C11u);
    EXPECT_STREQ(p.TypeName(name).c_str(), "kposition2");
    const kmatrix& base = p;
    EXPECT_EQ(base.TypeId(), 0x10C11u);
}

TEST(Kposition2, CopyFrom) {
    kmatrix ray(3, 2);
    // Element(k) walks column by column, so 1 to 6 fill the columns and print row by row as
    // "1;4;2;5;3;6".
    for (uint32_t k = 0; k < 6; ++k) ray.Element(k) = static_cast<float>(k + 1);
    kmatrix big(4, 4, 1);
    kmatrix small(2, 1);
    small.Element(0) = 8;
    small.Element(1) = 9;

    struct Case {
        const char* name;
        const kmatrix* from;
        const char* before;  // text form to start from (kposition2 reads it)
        const char* result;
    };
    // Whatever the source or starting shape, the result is 3 x 2: a larger source gives its first
    // six elements in Element order (here 1,0,0,0,0,1), and a smaller one fills only its own and
    // leaves zeros.
    const Case cases[] = {
        {"3 x 2", &ray, nullptr, "3;2;1;4;2;5;3;6"},
        {"larger: first six elements", &big, nullptr, "3;2;1;0;0;0;0;1"},
        {"smaller: only its elements", &small, nullptr, "3;2;8;0;9;0;0;0"},
        {"empty source", nullptr, nullptr, "3;2;0;0;0;0;0;0"},
        {"emptied target gets its shape back", &ray, "0;0", "3;2;1;4;2;5;3;6"},
        {"reshaped target gets its shape back", &ray, "1;1;5", "3;2;1;4;2;5;3;6"},
    };
    for (const Case& c : cases) {
        kposition2 p;
        if (c.before != nullptr) p.FromText(kstring(c.before));
        const kmatrix empty;
        // A null source copies from a default-constructed empty kmatrix, which leaves every zero
        // in place.
        p.CopyFrom(c.from != nullptr ? *c.from : empty);
        EXPECT_EQ(TextOf(p), c.result) << c.name;
    }
}

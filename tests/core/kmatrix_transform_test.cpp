// kmatrix transforms: 4 x 4 matrices acting on column vectors, translation
// in column 3, and "A then B" composed as B x A.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "kmatrix.h"
#include "kstring.h"

namespace {

// Tolerance for results that pass through trigonometry and matrix products.
constexpr float kTolerance = 1e-5f;
constexpr float kPi = std::numbers::pi_v<float>;

// Builds a 3 x 1 column. With a single column, the storage index equals the row.
kmatrix Column(float x, float y, float z) {
    kmatrix v(3, 1);
    v.Element(0) = x;
    v.Element(1) = y;
    v.Element(2) = z;
    return v;
}

// Builds a 4 x 1 column. The tests use w = 1 for points, which translations move, and w = 0 for
// directions, which they do not.
kmatrix Homogeneous(float x, float y, float z, float w) {
    kmatrix v(4, 1);
    v.Element(0) = x;
    v.Element(1) = y;
    v.Element(2) = z;
    v.Element(3) = w;
    return v;
}

// Applies a 4 x 4 transform to the point or direction and checks the result.
void ExpectMaps(const kmatrix& m, const kmatrix& in, float x, float y, float z, float w,
                const char* what) {
    // A product whose sizes do not fit returns the 4 x 4 transform itself, so the shape is
    // asserted before any element is read.
    const kmatrix out = m * in;
    ASSERT_EQ(out.rows, 4) << what;
    ASSERT_EQ(out.cols, 1) << what;
    EXPECT_NEAR(out.data[0], x, kTolerance) << what;
    EXPECT_NEAR(out.data[1], y, kTolerance) << what;
    EXPECT_NEAR(out.data[2], z, kTolerance) << what;
    EXPECT_NEAR(out.data[3], w, kTolerance) << what;
}

// An affine transform keeps its bottom row at 0 0 0 1, so the input's w passes through unchanged.
void ExpectBottomRow(const kmatrix& m) {
    EXPECT_EQ(m.At(3, 0), 0.0f);
    EXPECT_EQ(m.At(3, 1), 0.0f);
    EXPECT_EQ(m.At(3, 2), 0.0f);
    EXPECT_EQ(m.At(3, 3), 1.0f);
}

// Checks that B transposed times B is the identity, and that the determinant, expanded along row
// 0, is +1 rather than -1 (which would be a mirror).
void ExpectOrthonormalRightHanded(const kmatrix& b) {
    ASSERT_EQ(b.rows, 3);
    ASSERT_EQ(b.cols, 3);
    const kmatrix btb = kmatrix::Transposed(b) * b;
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(btb.At(r, c), r == c ? 1.0f : 0.0f, 1e-4f) << r << "," << c;
    const float det = b.At(0, 0) * (b.At(1, 1) * b.At(2, 2) - b.At(2, 1) * b.At(1, 2)) -
                      b.At(0, 1) * (b.At(1, 0) * b.At(2, 2) - b.At(2, 0) * b.At(1, 2)) +
                      b.At(0, 2) * (b.At(1, 0) * b.At(2, 1) - b.At(2, 0) * b.At(1, 1));
    EXPECT_NEAR(det, 1.0f, 1e-4f);
}

}  // namespace

// The offset sits in rows 0 to 2 of column 3, so (1, 1, 1, 1) becomes (2, -1, 4, 1).
TEST(KmatrixTransform, Translation) {
    kmatrix t;
    ASSERT_TRUE(kmatrix::MakeTranslation(t, Column(1, -2, 3)));
    ExpectBottomRow(t);
    EXPECT_EQ(t.At(0, 3), 1.0f);
    EXPECT_EQ(t.At(1, 3), -2.0f);
    EXPECT_EQ(t.At(2, 3), 3.0f);
    ExpectMaps(t, Homogeneous(1, 1, 1, 1), 2, -1, 4, 1, "point moves");
    ExpectMaps(t, Homogeneous(1, 1, 1, 0), 1, 1, 1, 0, "direction stays");
    // A 4-row vector uses its first three elements.
    ASSERT_TRUE(kmatrix::MakeTranslation(t, Homogeneous(5, 6, 7, 1)));
    ExpectMaps(t, Homogeneous(0, 0, 0, 1), 5, 6, 7, 1, "4-row vector");
}

// A positive angle turns counter-clockwise seen from the axis tip, about a line through the given
// origin. Relative to (0, 5, 0), the point (1, 5, 0) is (1, 0, 0), which becomes (0, 1, 0),
// landing at (0, 6, 0). For the 1 x 3 origin (1, 2, 0), a half turn sends (0, 0, 0) to (2, 4, 0).
// A third of a turn about (1, 1, 1) carries x onto y.
TEST(KmatrixTransform, RotationAboutAxisThroughOrigin) {
    struct Case {
        const char* name;
        float angle;
        kmatrix origin, axis, in;
        float x, y, z;
    };
    const Case cases[] = {
        {"origin stays", kPi / 2, Column(0, 5, 0), Column(0, 0, 1), Homogeneous(0, 5, 0, 1), 0, 5,
         0},
        {"counter-clockwise about z", kPi / 2, Column(0, 5, 0), Column(0, 0, 1),
         Homogeneous(1, 5, 0, 1), 0, 6, 0},
        {"axis length does not matter", kPi / 2, Column(0, 0, 0), Column(0, 0, 7),
         Homogeneous(1, 0, 0, 1), 0, 1, 0},
        {"about x: y to z", kPi / 2, Column(0, 0, 0), Column(1, 0, 0), Homogeneous(0, 1, 0, 1), 0,
         0, 1},
        {"about y: z to x", kPi / 2, Column(0, 0, 0), Column(0, 1, 0), Homogeneous(0, 0, 1, 1), 1,
         0, 0},
        {"direction ignores origin", kPi, Column(10, 10, 0), Column(0, 0, 1),
         Homogeneous(1, 0, 0, 0), -1, 0, 0},
        {"row origin (1 x 3)", kPi, kmatrix(), Column(0, 0, 1), Homogeneous(0, 0, 0, 1), 2, 4, 0},
        {"diagonal axis permutes", 2 * kPi / 3, Column(0, 0, 0), Column(1, 1, 1),
         Homogeneous(1, 0, 0, 1), 0, 1, 0},
    };
    // An empty origin in the table marks the row-origin case, which Column cannot build. Only its
    // elements 0 and 1 are set here.
    for (const Case& c : cases) {
        kmatrix origin = c.origin;
        if (origin.data == nullptr) {  // the 1 x 3 origin (1, 2, 0)
            origin = kmatrix(1, 3);
            origin.Element(0) = 1;
            origin.Element(1) = 2;
        }
        kmatrix r;
        ASSERT_TRUE(kmatrix::MakeRotation(r, c.angle, origin, c.axis)) << c.name;
        ExpectBottomRow(r);
        // The expected w is the input's own, since the bottom row passes it through.
        const float w = c.in.data[3];
        ExpectMaps(r, c.in, c.x, c.y, c.z, w, c.name);
    }
}

// b * a sends the origin first to (1, 0, 0), then a quarter turn takes it to (0, 1, 0). a * b
// turns the origin, which stays put, and then moves it to (1, 0, 0). The parent then adds 10 to z.
TEST(KmatrixTransform, CompositionIsRightToLeft) {
    // First translate by (1, 0, 0), then rotate a quarter turn about z.
    kmatrix a, b;
    ASSERT_TRUE(kmatrix::MakeTranslation(a, Column(1, 0, 0)));
    ASSERT_TRUE(kmatrix::MakeRotation(b, kPi / 2, Column(0, 0, 0), Column(0, 0, 1)));
    ExpectMaps(b * a, Homogeneous(0, 0, 0, 1), 0, 1, 0, 1, "A then B is B x A");
    ExpectMaps(a * b, Homogeneous(0, 0, 0, 1), 1, 0, 0, 1, "B then A is A x B");
    // A child's transform under its parent: parent x child.
    kmatrix parent;
    ASSERT_TRUE(kmatrix::MakeTranslation(parent, Column(0, 0, 10)));
    ExpectMaps(parent * (b * a), Homogeneous(0, 0, 0, 1), 0, 1, 10, 1, "parent x child");
}

// Column 0 is the input, normalized. The expected values are in storage order, so each triple is
// one column: for (0, 0, 3) the columns are (0, 0, 1), (0, 1, 0) and (-1, 0, 0).
TEST(KmatrixTransform, Basis) {
    struct Case {
        const char* name;
        kmatrix v;
        float expected[9];  // columns 0, 1, 2, each (x, y, z); NaN: only check orthonormal
    };
    // A quiet NaN in expected[0] marks cases checked only for orthonormality. The rest of that
    // array is zero-filled and unused.
    const float n = std::nanf("");
    const Case cases[] = {
        {"x axis", Column(2, 0, 0), {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"z axis", Column(0, 0, 3), {0, 0, 1, 0, 1, 0, -1, 0, 0}},
        {"y axis", Column(0, 5, 0), {0, 1, 0, 0, 0, -1, -1, 0, 0}},
        {"negative x axis", Column(-4, 0, 0), {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
        {"general", Column(1, 2, 3), {n}},
        {"4-row vector", Homogeneous(0, 0, 3, 1), {0, 0, 1, 0, 1, 0, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        kmatrix b;
        ASSERT_TRUE(kmatrix::MakeBasis(b, c.v)) << c.name;
        ExpectOrthonormalRightHanded(b);
        if (std::isnan(c.expected[0])) continue;
        for (uint32_t k = 0; k < 9; ++k) EXPECT_NEAR(b.data[k], c.expected[k], kTolerance) << c.name;
    }
}

// The test requires every entry to be finite, the first column still on x, the second near (0, 1,
// 0), and the third near plus or minus z.
TEST(KmatrixTransform, BasisNearXAxisStaysFinite) {
    // 1 - ux^2 cancels to nothing in single precision while uy is not 0.
    for (const float tiny : {1e-5f, 1e-4f, 1e-7f, -3e-6f}) {
        kmatrix b;
        ASSERT_TRUE(kmatrix::MakeBasis(b, Column(1, tiny, tiny)));
        for (uint32_t k = 0; k < 9; ++k) ASSERT_TRUE(std::isfinite(b.data[k])) << tiny;
        EXPECT_NEAR(b.At(0, 0), 1.0f, 1e-4f);
        // Second column is (0, 1, 0) up to the tilt of the first.
        EXPECT_NEAR(b.At(1, 1), 1.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(b.At(2, 2)), 1.0f, 1e-3f);
    }
}

// Tilts from 3e-3 to 5e-2, larger than in the previous test, must still give a right-handed
// orthonormal basis.
TEST(KmatrixTransform, BasisJustOffXAxisStaysOrthonormal) {
    for (const float tilt : {3e-3f, 1e-2f, 5e-2f}) {
        kmatrix b;
        ASSERT_TRUE(kmatrix::MakeBasis(b, Column(1, tilt, tilt / 2)));
        ExpectOrthonormalRightHanded(b);
    }
}

// The second point goes to the origin and the first lands on -z. Here (0, 0, 150) is moved by -150
// in z, and the inverse moves it back by +150.
TEST(KmatrixTransform, LookAt) {
    kmatrix view, inverse;
    ASSERT_TRUE(kmatrix::MakeLookAt(Column(0, 0, 0), Column(0, 0, 150), Column(0, 1, 0), view,
                                    &inverse));
    kmatrix expected(4, 4, 1);
    expected.At(2, 3) = -150;
    for (uint32_t k = 0; k < 16; ++k) EXPECT_NEAR(view.data[k], expected.data[k], kTolerance);
    expected.At(2, 3) = 150;
    for (uint32_t k = 0; k < 16; ++k) EXPECT_NEAR(inverse.data[k], expected.data[k], kTolerance);

    // A general eye: the eye goes to the origin, the target onto -z, and the
    // inverse undoes the view.
    ASSERT_TRUE(kmatrix::MakeLookAt(Column(1, 2, 3), Column(4, -2, 3), Column(0, 0, 1), view,
                                    &inverse));
    // In this case the first point lies 5 away from the second, since the difference is (3, -4,
    // 0). The view sends it to (0, 0, -5), and a point one unit up from the second point maps to
    // (0, 1, 0). inverse * view must give the identity.
    ExpectBottomRow(view);
    ExpectMaps(view, Homogeneous(4, -2, 3, 1), 0, 0, 0, 1, "eye to origin");
    ExpectMaps(view, Homogeneous(1, 2, 3, 1), 0, 0, -5, 1, "target on -z");
    ExpectMaps(view, Homogeneous(4, -2, 4, 1), 0, 1, 0, 1, "up stays up");
    const kmatrix round = inverse * view;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(round.At(r, c), r == c ? 1.0f : 0.0f, kTolerance);
    // The inverse may be omitted.
    EXPECT_TRUE(kmatrix::MakeLookAt(Column(0, 0, 0), Column(0, 0, 1), Column(0, 1, 0), view,
                                    nullptr));
}

// The box x 0..800, y 0..600, z 0..-300 maps onto the cube -1..1, with z = -300 going to +1. A
// null inverse is accepted, and near = 1 with far = -1 is too.
TEST(KmatrixTransform, Ortho) {
    kmatrix p, inverse;
    ASSERT_TRUE(kmatrix::MakeOrtho(p, &inverse, 0, 800, 0, 600, 0, 300));
    ExpectMaps(p, Homogeneous(0, 0, 0, 1), -1, -1, -1, 1, "near corner");
    ExpectMaps(p, Homogeneous(800, 600, -300, 1), 1, 1, 1, 1, "far corner");
    ExpectMaps(inverse, Homogeneous(-1, -1, -1, 1), 0, 0, 0, 1, "inverse near corner");
    ExpectMaps(inverse, Homogeneous(1, 1, 1, 1), 800, 600, -300, 1, "inverse far corner");
    EXPECT_TRUE(kmatrix::MakeOrtho(p, nullptr, -1, 1, -1, 1, 1, -1));
}

// Each case must return false and empty the output. The output starts as a 4 x 4 identity so that
// the emptying shows, and the inverse starts as a 2 x 2 identity so that any write to it shows.
// Causes covered: a zero axis or vector, the two look-at points coinciding, up lying along the
// view line, fewer than 3 rows, and equal bounds in ortho.
TEST(KmatrixTransform, DegenerateInputFailsAndEmptiesOutput) {
    const kmatrix keep = kmatrix(2, 2, 1);
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer.
        bool (*make)(kmatrix& out, kmatrix& inverse);
    };
    const Case cases[] = {
        {"translation, short vector",
         [](kmatrix& o, kmatrix&) { return kmatrix::MakeTranslation(o, kmatrix(2, 1)); }},
        {"translation, empty", [](kmatrix& o, kmatrix&) { return kmatrix::MakeTranslation(o, kmatrix()); }},
        {"rotation, zero axis",
         [](kmatrix& o, kmatrix&) {
             return kmatrix::MakeRotation(o, 1, Column(0, 0, 0), Column(0, 0, 0));
         }},
        {"rotation, short origin",
         [](kmatrix& o, kmatrix&) { return kmatrix::MakeRotation(o, 1, kmatrix(2, 2), Column(0, 0, 1)); }},
        {"basis, zero vector",
         [](kmatrix& o, kmatrix&) { return kmatrix::MakeBasis(o, Column(0, 0, 0)); }},
        {"basis, short vector",
         [](kmatrix& o, kmatrix&) { return kmatrix::MakeBasis(o, kmatrix(2, 1, 1)); }},
        {"look-at, eye on target",
         [](kmatrix& o, kmatrix& i) {
             return kmatrix::MakeLookAt(Column(1, 2, 3), Column(1, 2, 3), Column(0, 1, 0), o, &i);
         }},
        {"look-at, up along the view",
         [](kmatrix& o, kmatrix& i) {
             return kmatrix::MakeLookAt(Column(0, 0, 0), Column(0, 5, 0), Column(0, 1, 0), o, &i);
         }},
        {"look-at, short up",
         [](kmatrix& o, kmatrix& i) {
             return kmatrix::MakeLookAt(Column(0, 0, 0), Column(0, 0, 5), kmatrix(2, 1), o, &i);
         }},
        {"ortho, l = r",
         [](kmatrix& o, kmatrix& i) { return kmatrix::MakeOrtho(o, &i, 5, 5, 0, 1, 0, 1); }},
        {"ortho, b = t",
         [](kmatrix& o, kmatrix& i) { return kmatrix::MakeOrtho(o, &i, 0, 1, 2, 2, 0, 1); }},
        {"ortho, n = f",
         [](kmatrix& o, kmatrix& i) { return kmatrix::MakeOrtho(o, &i, 0, 1, 0, 1, 0, 0); }},
    };
    for (const Case& c : cases) {
        kmatrix out(4, 4, 1), inverse(keep);
        EXPECT_FALSE(c.make(out, inverse)) << c.name;
        EXPECT_EQ(out.data, nullptr) << c.name;
        EXPECT_EQ(out.rows + out.cols, 0) << c.name;
        // A failed transform leaves the inverse untouched.
        kstring a, b;
        EXPECT_STREQ(inverse.ToText(a, 0).c_str(), keep.ToText(b, 0).c_str()) << c.name;
    }
}

// The output is passed as its own input. Translation still reads z = 3 into At(2, 3), and the
// basis of (0, 0, 2) still gets the first column (0, 0, 1).
TEST(KmatrixTransform, OutputMayAliasInput) {
    kmatrix v = Column(1, 2, 3);
    ASSERT_TRUE(kmatrix::MakeTranslation(v, v));
    EXPECT_EQ(v.At(2, 3), 3.0f);
    kmatrix axis = Column(0, 0, 2);
    ASSERT_TRUE(kmatrix::MakeBasis(axis, axis));
    EXPECT_NEAR(axis.At(2, 0), 1.0f, kTolerance);
}

// kmatrix values: construction, ownership, element access and arithmetic.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kmatrix.h"
#include "kstring.h"

namespace {

// Renders a matrix as its one-line text form (rows, cols, then the elements row by row), so
// expectations can compare plain strings.
std::string TextOf(const kmatrix& m) {
    kstring out;
    m.ToText(out, 0);
    return out.c_str();
}

// Builds a matrix from its text form. A rejected text fails the test at the call site, but the
// matrix is still returned.
kmatrix Parse(const char* text) {
    kmatrix m;
    EXPECT_TRUE(m.FromText(kstring(text))) << text;
    return m;
}

}  // namespace

// A third constructor argument of 1 puts ones on the diagonal, so 2 x 3 lists row by row as
// "1;0;0" then "0;1;0". A zero in either dimension leaves no storage and prints "0;0".
TEST(KmatrixValue, Construction) {
    EXPECT_EQ(TextOf(kmatrix(2, 3, 1)), "2;3;1;0;0;0;1;0");
    EXPECT_EQ(TextOf(kmatrix(2, 2, 0)), "2;2;0;0;0;0");
    EXPECT_EQ(TextOf(kmatrix(0, 3, 1)), "0;0");
    EXPECT_EQ(kmatrix(3, 0, 1).data, nullptr);
    EXPECT_EQ(TextOf(kmatrix::SquareZero(2)), "2;2;0;0;0;0");
    EXPECT_EQ(kmatrix::SquareZero(0).data, nullptr);

    // With a last argument of 1, FromColumn copies the caller's floats, so writing values[0]
    // afterwards changes nothing. A null pointer or a count of 0 gives an empty matrix.
    float values[3] = {1, 2, 3};
    const kmatrix copied = kmatrix::FromColumn(values, 3, 1);
    values[0] = 99;
    EXPECT_EQ(TextOf(copied), "3;1;1;2;3");
    EXPECT_EQ(kmatrix::FromColumn(nullptr, 3, 1).data, nullptr);
    EXPECT_EQ(kmatrix::FromColumn(values, 0, 1).data, nullptr);

    // With a last argument of 0, the matrix adopts the buffer itself (same pointer) and frees it
    // when it dies.
    float* owned = new float[2]{5, 6};
    const kmatrix taken = kmatrix::FromColumn(owned, 2, 0);  // frees it (checked by ASan)
    EXPECT_EQ(taken.data, owned);
}

// The copy constructor copies deeply, Assign survives self-assignment, and Take moves the storage,
// leaving the source 0 x 0 with null data.
TEST(KmatrixValue, CopyAssignTake) {
    kmatrix a = Parse("2;2;1;2;3;4");
    kmatrix b(a);
    b.Element(0) = 9;
    EXPECT_EQ(TextOf(a), "2;2;1;2;3;4");  // deep copy

    a.Assign(a);
    EXPECT_EQ(TextOf(a), "2;2;1;2;3;4");
    b = kmatrix();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.rows, 0);

    kmatrix c;
    c.Take(a);
    EXPECT_EQ(TextOf(c), "2;2;1;2;3;4");
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.rows + a.cols, 0);
}

// The 2 x 2 matrix holds elements 0 to 3. Element(4) and At(2, 0) return a scratch float outside
// the storage, so writes there are lost. One scratch is shared by every matrix of a thread, and
// another thread gets its own.
TEST(KmatrixValue, ElementOutOfRangeUsesPerThreadScratch) {
    kmatrix m = Parse("2;2;1;2;3;4");
    float& past = m.Element(4);
    past = 42;
    EXPECT_EQ(TextOf(m), "2;2;1;2;3;4");
    EXPECT_NE(&past, m.data + 4);
    EXPECT_EQ(&kmatrix().Element(0), &past);  // one scratch per thread

    float* other_thread = nullptr;
    std::thread t([&] { other_thread = &kmatrix().Element(7); });
    t.join();
    EXPECT_NE(other_thread, &past);

    // Storage is column by column: At(1, 0) of "2;2;1;2;3;4" (rows 1 2 / 3 4) is 3.
    EXPECT_EQ(m.At(1, 0), 3.0f);
    EXPECT_EQ(&m.At(2, 0), &past);
}

// Column numbers start at 1. Here column 2 is (3, 4), and both 0 and 4 (past the 3 columns) give
// null.
TEST(KmatrixValue, Column) {
    const kmatrix m = Parse("2;3;1;3;5;2;4;6");
    auto c2 = m.Column(2);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2[0], 3);
    EXPECT_EQ(c2[1], 4);
    EXPECT_EQ(m.Column(0), nullptr);
    EXPECT_EQ(m.Column(4), nullptr);
    EXPECT_EQ(kmatrix().Column(1), nullptr);
}

// On sizes that do not fit, Sum, Difference, Product and Divided return the first operand
// unchanged, whereas an empty first operand stays empty. Worked product: row 1 2 times columns
// (10, 30) and (20, 40) gives 70 and 100. Normalized of a zero vector and Cross of anything but
// two columns of at least 3 rows give an empty matrix. A 4-row column uses its first three rows.
TEST(KmatrixValue, Arithmetic) {
    const kmatrix a = Parse("2;2;1;2;3;4");
    const kmatrix b = Parse("2;2;10;20;30;40");
    const kmatrix col = Parse("2;1;1;1");
    struct Case {
        const char* name;
        kmatrix result;
        const char* text;
    };
    const Case cases[] = {
        {"sum", kmatrix::Sum(a, b), "2;2;11;22;33;44"},
        {"sum, size mismatch", kmatrix::Sum(a, col), "2;2;1;2;3;4"},
        {"sum with empty", kmatrix::Sum(kmatrix(), a), "0;0"},
        {"difference", kmatrix::Difference(b, a), "2;2;9;18;27;36"},
        {"difference, mismatch", kmatrix::Difference(a, col), "2;2;1;2;3;4"},
        {"product", kmatrix::Product(a, b), "2;2;70;100;150;220"},
        {"product with column", a * col, "2;1;3;7"},
        {"product, no fit", kmatrix::Product(col, a), "2;1;1;1"},
        {"product 4x4 by 3x1", kmatrix::Product(kmatrix(4, 4, 1), kmatrix(3, 1)),
         "4;4;1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1"},
        {"scaled", kmatrix::Scaled(a, -2), "2;2;-2;-4;-6;-8"},
        {"divided", kmatrix::Divided(a, 2), "2;2;0.5;1;1.5;2"},
        {"divided by 0", kmatrix::Divided(a, 0), "2;2;1;2;3;4"},
        {"transposed", kmatrix::Transposed(Parse("2;3;1;2;3;4;5;6")), "3;2;1;4;2;5;3;6"},
        {"transposed empty", kmatrix::Transposed(kmatrix()), "0;0"},
        {"normalized", kmatrix::Normalized(Parse("2;1;3;4")), "2;1;0.6;0.8"},
        {"normalized zero", kmatrix::Normalized(Parse("3;1;0;0;0")), "0;0"},
        {"cross", kmatrix::Cross(Parse("3;1;1;0;0"), Parse("3;1;0;1;0")), "3;1;0;0;1"},
        {"cross of 4-row columns", kmatrix::Cross(Parse("4;1;0;1;0;7"), Parse("4;1;0;0;1;7")),
         "3;1;1;0;0"},
        {"cross, two columns", kmatrix::Cross(Parse("3;2;1;0;0;0;0;0"), Parse("3;1;0;1;0")),
         "0;0"},
        {"cross, short", kmatrix::Cross(Parse("2;1;1;0"), Parse("3;1;0;1;0")), "0;0"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.result), c.text) << c.name;
    // A 4 x 4 times a 4 x 3 fits, so the result takes the 4 x 3 shape. Only the dimensions are
    // compared.
    EXPECT_EQ(TextOf(kmatrix::Product(kmatrix(4, 4, 1), kmatrix(4, 3))).substr(0, 4), "4;3;");
}

// In-place forms keep the matrix on a size mismatch. MultiplyInPlace reshapes it: (2 3 / 4 5)
// times (1, 0) gives the column (2, 4). Normalize keeps a zero vector as it is, unlike Normalized.
TEST(KmatrixValue, InPlaceAndFill) {
    kmatrix m = Parse("2;2;1;2;3;4");
    m.AddInPlace(Parse("2;2;1;1;1;1"));
    EXPECT_EQ(TextOf(m), "2;2;2;3;4;5");
    m.SubtractInPlace(Parse("1;1;5"));  // mismatch: unchanged
    EXPECT_EQ(TextOf(m), "2;2;2;3;4;5");
    m.MultiplyInPlace(Parse("2;1;1;0"));
    EXPECT_EQ(TextOf(m), "2;1;2;4");
    m.ScaleInPlace(0.5f);
    EXPECT_EQ(TextOf(m), "2;1;1;2");
    kmatrix zero = Parse("2;1;0;0");
    zero.Normalize();
    EXPECT_EQ(TextOf(zero), "2;1;0;0");

    // Fill reallocates to the requested shape, and a zero dimension frees the storage.
    m.Fill(2, 3, 7);
    EXPECT_EQ(TextOf(m), "2;3;7;7;7;7;7;7");
    m.Fill(2, 0, 7);
    EXPECT_EQ(m.data, nullptr);
    m.SetIdentity4();
    EXPECT_EQ(TextOf(m), "4;4;1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1");
    m.SetUnitY();
    EXPECT_EQ(TextOf(m), "3;1;0;1;0");
}

// 1*4 + 2*(-5) + 3*6 = 12, and an empty operand gives 0.
TEST(KmatrixValue, Dot) {
    EXPECT_FLOAT_EQ(kmatrix::Dot(Parse("3;1;1;2;3"), Parse("3;1;4;-5;6")), 12.0f);
    EXPECT_FLOAT_EQ(kmatrix::Dot(kmatrix(), Parse("3;1;4;-5;6")), 0.0f);
    // Sizes that do not fit: the trace of the transposed first operand.
    EXPECT_FLOAT_EQ(kmatrix::Dot(Parse("2;2;1;2;3;4"), Parse("3;1;1;1;1")), 5.0f);
}

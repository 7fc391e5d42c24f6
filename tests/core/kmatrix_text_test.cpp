// kmatrix text form: dimensions then elements row by row, each with "%g".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kmatrix.h"
#include "kstring.h"

namespace {

std::string TextOf(const kmatrix& m) {
    kstring out;
    m.ToText(out, 2);
    return out.c_str();
}

kmatrix FromStorage(uint16_t rows, uint16_t cols, const std::vector<float>& storage) {
    kmatrix m(rows, cols);
    for (size_t k = 0; k < storage.size(); ++k) m.Element(static_cast<uint32_t>(k)) = storage[k];
    return m;
}

}  // namespace

TEST(KmatrixText, ToTextListsElementsRowByRow) {
    struct Case {
        kmatrix m;
        const char* text;
    };
    const Case cases[] = {
        {FromStorage(2, 3, {1, 2, 3, 4, 5, 6}), "2;3;1;3;5;2;4;6"},
        {kmatrix(2, 2, 1), "2;2;1;0;0;1"},
        {kmatrix(), "0;0"},
        {kmatrix(0, 5), "0;0"},
        {FromStorage(1, 3, {0.1f, -2.5f, 1e6f}), "1;3;0.1;-2.5;1e+06"},
        {FromStorage(1, 2, {1.0f / 3.0f, 123456789.0f}), "1;2;0.333333;1.23457e+08"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.m), c.text);
}

TEST(KmatrixText, FromTextReadsRowByRowIntoColumnStorage) {
    kmatrix m;
    ASSERT_TRUE(m.FromText(kstring("2;3;1;3;5;2;4;6")));
    ASSERT_EQ(m.rows, 2);
    ASSERT_EQ(m.cols, 3);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(m.data[k], static_cast<float>(k + 1));
}

TEST(KmatrixText, FromTextCases) {
    struct Case {
        const char* text;
        bool accepted;
        const char* result;  // text form afterwards
    };
    const Case cases[] = {
        {"2;2;1;0;0;1", true, "2;2;1;0;0;1"},
        {"2;;2;1;;0;0;1", true, "2;2;1;0;0;1"},  // empty pieces dropped
        {"2;2;1;0;0;1;99", true, "2;2;1;0;0;1"},  // extra pieces ignored
        {"0;0", true, "0;0"},
        {"4;4", true, "0;0"},            // dimensions alone: empty
        {"3;0;1;2", true, "0;0"},        // a zero dimension: empty
        {"x;y", true, "0;0"},            // dimensions that are no numbers
        {"1;2;abc;7", true, "1;2;0;7"},  // a piece that is no number stays 0
        {"7", false, "0;0"},
        {"", false, "0;0"},
        {";;;", false, "0;0"},
        // Announces more elements than the text holds: rejected, nothing read
        // from beyond the text, nothing allocated for the announced size.
        {"2;2;1;0;0", false, "0;0"},
        {"65535;65535;1", false, "0;0"},
    };
    for (const Case& c : cases) {
        kmatrix m(3, 3, 1);
        EXPECT_EQ(m.FromText(kstring(c.text)), c.accepted) << c.text;
        EXPECT_EQ(TextOf(m), c.result) << c.text;
        EXPECT_EQ(m.data == nullptr, m.rows == 0 || m.cols == 0) << c.text;
    }
}

TEST(KmatrixText, TextRoundTripKeepsValues) {
    const kmatrix m = FromStorage(3, 2, {-1.5f, 0.25f, 1e-3f, 2e6f, 0.0f, 7.0f});
    kmatrix back;
    ASSERT_TRUE(back.FromText(kstring(TextOf(m).c_str())));
    ASSERT_EQ(back.rows, 3);
    ASSERT_EQ(back.cols, 2);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(back.data[k], m.data[k]);
}

TEST(KmatrixText, TypeIdAndName) {
    kmatrix m;
    kstring name;
    EXPECT_EQ(m.TypeId(), 0x10111u);
    EXPECT_STREQ(m.TypeName(name).c_str(), "kmatrix");
}

// Breaking printed lines to a width (the console's history).
#include "textwrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Wrap(const char* text, float width) {
    // Every character one unit wide, but "W" three.
    const auto advance = [](uint8_t c) { return c == 'W' ? 3.0f : 1.0f; };
    std::vector<std::string> out;
    for (const kstring& piece : WrapToWidth(kstring(text), width, advance)) out.emplace_back(piece.data, piece.length);
    return out;
}

TEST(WrapToWidth, BreaksAtSpacesAndCutsLongWords) {
    using lines = std::vector<std::string>;
    struct row {
        const char* text;
        float width;
        lines expected;
    } rows[] = {
        {"", 10, {""}},
        {"fits", 4, {"fits"}},
        {"no width given", 0, {"no width given"}},
        {"warning : 3 files could not be written", 12,
         {"warning : 3", "files could", "not be", "written"}},
        {"two  spaces", 4, {"two ", "spac", "es"}},  // one space dropped per break
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},  // a word wider than the width
        {"ab WWW", 4, {"ab", "W", "W", "W"}},        // wider characters
        {"WW", 1, {"W", "W"}},                       // narrower than one character
        {"end ", 3, {"end"}},
    };
    for (const row& r : rows) EXPECT_EQ(Wrap(r.text, r.width), r.expected) << r.text << " / " << r.width;
}

}  // namespace

/*
 * Checks that default, null-pointer, FromChar and copy construction each leave a NUL-terminated
 * buffer: the first two are empty, FromChar of NUL is empty, and a copy ends in NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "kstring.h"

namespace {
std::string S(const kstring& s) { return std::string(s.data, s.length); }
}  // namespace

TEST(KstringBasic, ConstructionKeepsTerminatedBuffer) {
    kstring empty;
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(empty.data[0], '\0');
    kstring fromnull(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromnull.length, 0u);
    EXPECT_EQ(S(kstring::FromChar('\0')), "");
    EXPECT_EQ(S(kstring::FromChar('x')), "x");
    kstring a("abc");
    kstring b(a);
    EXPECT_EQ(S(b), "abc");
    EXPECT_EQ(b.data[3], '\0');
}

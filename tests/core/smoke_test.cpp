#include <gtest/gtest.h>

// Keeps the core test binary present before the first engine tests land.
TEST(Build, Compiles) { SUCCEED(); }

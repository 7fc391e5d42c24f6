// Transition callbacks of the framed panel: registration, replacement,
// removal and the call on a change of skin index.
#include "kquadtransitions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct log {
    std::vector<std::pair<int, int32_t>> calls;  // (which callback, argument)
};
void First(kquadcontainer*, void* data, int32_t arg) { static_cast<log*>(data)->calls.push_back({1, arg}); }
void Second(kquadcontainer*, void* data, int32_t arg) { static_cast<log*>(data)->calls.push_back({2, arg}); }

TEST(QuadTransitions, RegisterReplaceRemove) {
    kquadtransitions t;
    log a, b;
    t.Set(0, 1, First, &a);
    t.Set(0, 1, Second, &b);  // replaces: one record, the second callback
    EXPECT_EQ(t.Count(), 1);
    t.Run(nullptr, 0, 1);
    EXPECT_TRUE(a.calls.empty());
    EXPECT_EQ(b.calls, (std::vector<std::pair<int, int32_t>>{{2, 0}}));

    t.Run(nullptr, 1, 1);  // nothing registered for 1 -> 1
    t.Run(nullptr, 1, 0);
    EXPECT_EQ(b.calls.size(), 1u);

    t.Set(0, 1, nullptr, nullptr);  // removal
    EXPECT_EQ(t.Count(), 0);
    t.Run(nullptr, 0, 1);
    EXPECT_EQ(b.calls.size(), 1u);

    // A null callback with no record to remove is kept and never called.
    t.Set(2, 3, nullptr, nullptr);
    EXPECT_EQ(t.Count(), 1);
    t.Run(nullptr, 2, 3);
    t.Set(2, 3, First, &a);
    t.Set(-1, 3, Second, &b);  // negative from values are kept apart
    EXPECT_EQ(t.Count(), 2);
    t.Run(nullptr, 2, 3);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_NE(t.Find(-1, 3), nullptr);
    EXPECT_EQ(t.Find(3, -1), nullptr);
}

}  // namespace

// klist cursor operations and payload ownership; kitemstack.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitemstack.h"
#include "klist.h"

namespace {

// Payload that counts its destructions, to see that payloads die through
// their real type, exactly once, and only when asked.
struct tracked {
    explicit tracked(int* deaths_) : deaths(deaths_) {}
    ~tracked() { ++*deaths; }
    int* deaths;
};

// The payloads of one full walk, starting from wherever the cursor is.
std::vector<char> Walk(klist& list) {
    std::vector<char> seen;
    for (uint16_t i = 0; i < list.count; ++i) seen.push_back(*static_cast<char*>(list.Next()));
    return seen;
}

// Ring invariants: count nodes forward and backward from the head.
void ExpectRing(const klist& list) {
    const klistnode* head = list.cursor->head;
    if (list.count == 0) {
        EXPECT_EQ(head, nullptr);
        EXPECT_EQ(list.cursor->current, nullptr);
        return;
    }
    ASSERT_NE(head, nullptr);
    const klistnode* n = head;
    for (uint16_t i = 0; i < list.count; ++i) {
        EXPECT_EQ(n->next->prev, n);
        n = n->next;
    }
    EXPECT_EQ(n, head);
    if (list.cursor->current != nullptr) {
        const klistnode* c = head;
        for (uint16_t i = 0; i < list.cursor->index; ++i) c = c->next;
        EXPECT_EQ(c, list.cursor->current) << "cursor index out of step";
    }
}

}  // namespace

class KlistTest : public ::testing::Test {
protected:
    char a = 'a', b = 'b', c = 'c', d = 'd';
    klist list;

    void Fill() {
        for (char* p : {&a, &b, &c}) list.Insert(p, klist::AtEnd);
    }
};

TEST_F(KlistTest, AppendLeavesCursorOnFirstAndNextWraps) {
    Fill();
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.Current(), &a);
    EXPECT_EQ(list.cursor->index, 0);
    EXPECT_EQ(Walk(list), (std::vector<char>{'b', 'c', 'a'}));
    list.Rewind();
    EXPECT_EQ(Walk(list), (std::vector<char>{'a', 'b', 'c'}));
    ExpectRing(list);
    list.Insert(nullptr, klist::AtEnd);
    EXPECT_EQ(list.count, 3);
}

TEST_F(KlistTest, InsertBeforeCursor) {
    Fill();
    list.Seek(1);                           // on b
    list.Insert(&d, klist::BeforeCursor);   // a d b c
    EXPECT_EQ(list.Current(), &b);
    EXPECT_EQ(list.cursor->index, 2);
    ExpectRing(list);
    list.Seek(0);
    list.Insert(&d, klist::BeforeCursor);   // before the head: the new head
    EXPECT_EQ(list.cursor->head->payload, &d);
    list.Rewind();
    EXPECT_EQ(Walk(list), (std::vector<char>{'d', 'a', 'd', 'b', 'c'}));
    ExpectRing(list);
    // Cursor on no node: appended instead of dereferencing it.
    list.Rewind();
    list.Insert(&c, klist::BeforeCursor);
    EXPECT_EQ(list.count, 6);
    EXPECT_EQ(list.cursor->head->prev->payload, &c);
    ExpectRing(list);
}

TEST_F(KlistTest, RemoveAtCursor) {
    struct Case {
        const char* name;
        int seek;  // -1: cursor on no node
        std::vector<char> left;
        char cursor_on;
        uint16_t index;
    };
    const Case cases[] = {
        {"middle", 1, {'a', 'c'}, 'c', 1},
        {"last wraps to head", 2, {'a', 'b'}, 'a', 0},
        {"head", 0, {'b', 'c'}, 'b', 0},
        {"no cursor removes head", -1, {'b', 'c'}, 'b', 0},
    };
    for (const Case& k : cases) {
        klist l;
        for (char* p : {&a, &b, &c}) l.Insert(p, klist::AtEnd);
        if (k.seek >= 0) {
            l.Seek(static_cast<uint16_t>(k.seek));
        } else {
            l.Rewind();
        }
        l.Remove(false, klist::AtCursor);
        EXPECT_EQ(l.count, 2) << k.name;
        EXPECT_EQ(*static_cast<char*>(l.Current()), k.cursor_on) << k.name;
        EXPECT_EQ(l.cursor->index, k.index) << k.name;
        ExpectRing(l);
        l.Rewind();
        EXPECT_EQ(Walk(l), k.left) << k.name;
    }
}

TEST_F(KlistTest, RemovingTheLastNodeEmptiesTheList) {
    list.Insert(&a, klist::AtEnd);
    list.Remove(false, klist::AtCursor);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.cursor->head, nullptr);
    EXPECT_EQ(list.cursor->current, nullptr);
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.Seek(0), nullptr);
    list.Remove(false, klist::AtCursor);  // empty: nothing
    list.Remove(false, klist::All);
    EXPECT_FALSE(list.Contains(&a));
    list.Insert(&b, klist::BeforeCursor);  // empty list: the only node
    EXPECT_EQ(list.Current(), &b);
    ExpectRing(list);
}

TEST_F(KlistTest, RemovePayload) {
    Fill();
    char stranger = 'x';
    list.Seek(2);
    list.RemovePayload(&stranger, false);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.cursor->index, 0);
    ExpectRing(list);
    list.RemovePayload(&b, false);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.Current(), &c);
    ExpectRing(list);
    list.RemovePayload(nullptr, false);  // null: every node
    EXPECT_EQ(list.count, 0);
    ExpectRing(list);
}

TEST_F(KlistTest, ContainsAndSeek) {
    Fill();
    EXPECT_TRUE(list.Contains(&c));
    EXPECT_EQ(list.Current(), &c);
    EXPECT_EQ(list.cursor->index, 2);  // follows the cursor
    EXPECT_EQ(list.Next(), &a);        // so the walk goes on from c
    char stranger = 'x';
    EXPECT_FALSE(list.Contains(&stranger));
    EXPECT_EQ(list.Current(), &a);     // cursor left where it was

    EXPECT_EQ(list.Seek(2), &c);
    EXPECT_EQ(list.Seek(0), &a);
    EXPECT_EQ(list.Seek(1), &b);
    EXPECT_EQ(list.Seek(3), nullptr);
    EXPECT_EQ(list.Current(), &b);
    list.Rewind();
    EXPECT_EQ(list.Seek(2), &c);
    ExpectRing(list);
}

TEST(KlistOwnership, PayloadsAreDeletedThroughTheirTypeOnlyWhenAsked) {
    int deaths = 0;
    {
        klist list(klist::DeleteAs<tracked>);
        for (int i = 0; i < 4; ++i) list.Insert(new tracked(&deaths), klist::AtEnd);
        tracked* kept = static_cast<tracked*>(list.Seek(1));
        list.Remove(false, klist::AtCursor);  // not asked: the caller keeps it
        EXPECT_EQ(deaths, 0);
        delete kept;
        EXPECT_EQ(deaths, 1);
        list.Remove(true, klist::AtCursor);
        EXPECT_EQ(deaths, 2);
        list.RemovePayload(list.Seek(1), true);
        EXPECT_EQ(deaths, 3);
        list.Insert(new tracked(&deaths), klist::AtEnd);
        list.Insert(new tracked(&deaths), klist::AtEnd);
        list.Remove(true, klist::All);
        EXPECT_EQ(deaths, 6);
        EXPECT_EQ(list.count, 0);
    }
    // The destructor frees nodes, never payloads.
    tracked survivor(&deaths);
    {
        klist list(klist::DeleteAs<tracked>);
        list.Insert(&survivor, klist::AtEnd);
    }
    EXPECT_EQ(deaths, 6);
}

TEST(KlistLimits, CountStopsAtItsWidth) {
    static char payload = 'p';
    klist list;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < 0x10000; ++i) taken += list.Insert(&payload, klist::AtEnd) ? 1 : 0;
    // The one that does not fit is refused, so the caller keeps it.
    EXPECT_EQ(taken, 0xFFFFu);
    EXPECT_FALSE(list.Insert(&payload, klist::BeforeCursor));
    EXPECT_FALSE(klist().Insert(nullptr, klist::AtEnd));
    EXPECT_EQ(list.count, 0xFFFF);
    EXPECT_EQ(list.Seek(0xFFFE), &payload);
    EXPECT_EQ(list.Next(), &payload);
    EXPECT_EQ(list.cursor->index, 0);
}

TEST(Kitemstack, SetTopPushAndClear) {
    kitem* one = reinterpret_cast<kitem*>(0x10);
    kitem* two = reinterpret_cast<kitem*>(0x20);
    kitem* three = reinterpret_cast<kitem*>(0x30);
    kitemstack stack;
    stack.SetTop(nullptr);  // empty, null: nothing
    EXPECT_EQ(stack.top, nullptr);
    stack.SetTop(one);  // empty, item: pushed
    EXPECT_EQ(stack.Top(), one);
    stack.Push(two);
    EXPECT_EQ(stack.Top(), two);
    stack.SetTop(three);  // replaces the top item
    EXPECT_EQ(stack.Top(), three);
    EXPECT_EQ(stack.top->below->item, one);
    stack.SetTop(nullptr);  // two nodes: one left
    EXPECT_EQ(stack.Top(), one);
    EXPECT_EQ(stack.top->below, nullptr);
    stack.Push(nullptr);
    EXPECT_EQ(stack.Top(), one);
    stack.Push(two);
    stack.Clear();
    EXPECT_EQ(stack.top, nullptr);
    EXPECT_EQ(stack.Top(), nullptr);
    stack.Push(three);  // the destructor frees what is left (checked by ASan)
}

/*
 * Exercises kitem reference counting, parenting and message passing, plus the console verbs and
 * store format it adds over kioobject. Probes append every Post, Notify and their own destruction
 * to a shared EventLog and then defer to keventitem. This lets a test assert the order in which
 * messages climb from child to parent and the moment an item deletes itself. Table cases pin the
 * saturating 16-bit count, the refusal of loops, and that a MsgDestroy reaching the root deletes
 * only when it is about the root itself. The last tests run console lines and write ids to
 * temporary files to check exact reply texts, flags and bytes.
 */
#include "kitem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "keventitem.h"
#include "kstream.h"
#include "kstring.h"
#include "printcapture.h"
#include "tempdir.h"

namespace {

// What probes saw: every Post and Notify they received and every probe that
// was destroyed.
struct Event {
    std::string who;    // the probe that received it
    std::string what;   // "post", "notify" or "destroyed"
    uint32_t message;
    const kitem* other;  // sender (post) or container (notify)
    // Defaulted equality lets a whole log be compared against an expected vector in one EXPECT_EQ.
    bool operator==(const Event&) const = default;
};
struct EventLog {
    std::vector<Event> events;
    int Count(const std::string& what) const {
        int n = 0;
        for (const Event& e : events) n += e.what == what;
        return n;
    }
};

// A keventitem that records what reaches it and then behaves as the base.
class probe : public keventitem {
public:
    probe(const char* name, EventLog* log, uint32_t itemid = 0)
        : keventitem(itemid), name(name), log(log) {}
    // The log must outlive every probe that writes to it. Tests therefore declare the EventLog
    // before any stack probe, so it is destroyed after them.
    ~probe() override { log->events.push_back({name, "destroyed", 0, nullptr}); }
    // Recording first and then calling the base keeps the base behaviour, so a Post still climbs
    // to the parent and a MsgDestroy can still delete.
    void Post(uint32_t message, kitem* sender, void* payload) override {
        log->events.push_back({name, "post", message, sender});
        keventitem::Post(message, sender, payload);
    }
    void Notify(uint32_t message, kitem* container, void* payload) override {
        log->events.push_back({name, "notify", message, container});
        keventitem::Notify(message, container, payload);
    }
    std::string name;
    EventLog* log;
};

TEST(KItem, AddRefSaturatesAndReleaseOfAParentlessItemDeletesIt) {
    EventLog log;
    auto* item = new probe("item", &log);
    EXPECT_EQ(item->refcount, 0);
    EXPECT_EQ(item->AddRef(), 1);
    // From 0xfffe one AddRef reaches 0xffff, and further calls leave it there.
    item->refcount = 0xfffe;
    EXPECT_EQ(item->AddRef(), 0xffff);
    EXPECT_EQ(item->AddRef(), 0xffff);  // stays, never wraps
    EXPECT_EQ(item->refcount, 0xffff);

    item->refcount = 2;
    item->Release();
    EXPECT_EQ(item->refcount, 1);
    EXPECT_EQ(log.Count("destroyed"), 0);
    item->Release();  // last reference: posts MsgDestroy about itself, no parent
    EXPECT_EQ(log.Count("destroyed"), 1);
    // The MsgDestroy post is logged before the destructor's entry, so the message goes out first
    // and the deletion follows.
    EXPECT_EQ(log.events.front(), (Event{"item", "post", MsgDestroy, item}));

    // Release at count 0 posts MsgDestroy again, so a free item goes.
    auto* fresh = new probe("fresh", &log);
    fresh->Release();
    EXPECT_EQ(log.Count("destroyed"), 2);
}

TEST(KItem, AdjustRefsTakesTheLowSixteenBitsAndSaturates) {
    struct Case {
        uint16_t start;
        int32_t delta;
        uint16_t expected;
        bool destroyposted;
    };
    // Negative deltas clamp at 0 and positive ones at 0xffff, so 0xfff0 plus 0x20 gives 0xffff.
    // MsgDestroy is posted exactly when the result is 0, even for a delta of 0 at count 0. Only
    // the low sixteen bits of the magnitude apply: -65537 has magnitude 0x10001, so 2 becomes 1,
    // and INT32_MIN leaves 1 unchanged.
    const Case cases[] = {
        {3, -5, 0, true},
        {0, 70000, 4464, false},  // 70000 mod 65536
        {10, 5, 15, false},
        {0xfff0, 0x20, 0xffff, false},
        {5, 0, 5, false},
        {0, 0, 0, true},
        {2, -65537, 1, false},  // magnitude 65537 -> 1
        {1, INT32_MIN, 1, false},  // magnitude 2^31 -> 0
        {4, -4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        EventLog log;
        probe root("root", &log);
        auto* item = new kitem(7);
        root.Adopt(item);  // posts of the item reach the root and stop there
        item->refcount = c.start;
        log.events.clear();
        item->AdjustRefs(c.delta);
        EXPECT_EQ(item->refcount, c.expected);
        EXPECT_EQ(log.Count("post"), c.destroyposted ? 1 : 0);
        if (c.destroyposted) {
            EXPECT_EQ(log.events[0], (Event{"root", "post", MsgDestroy, item}));
        }
        // Destroy true deletes the heap item whatever count the case left it with.
        root.ReleaseChild(item, true);
    }
}

TEST(KItem, AdoptMovesAndReleaseChildDetaches) {
    EventLog log;
    probe a("a", &log), b("b", &log);
    auto* child = new probe("child", &log);

    // Adopting takes one reference and notifies the child with MsgAttached naming the new
    // container.
    ASSERT_TRUE(a.Adopt(child));
    EXPECT_EQ(child->refcount, 1);
    EXPECT_EQ(child->parent, &a);
    EXPECT_EQ(log.events, (std::vector<Event>{{"child", "notify", MsgAttached, &a}}));

    log.events.clear();
    ASSERT_TRUE(b.Adopt(child));  // moves: old container releases it
    EXPECT_EQ(child->refcount, 1);
    EXPECT_EQ(child->parent, &b);
    EXPECT_EQ(log.events, (std::vector<Event>{{"child", "notify", MsgDetached, &a},
                                              {"child", "notify", MsgAttached, &b}}));

    // Without destroy: the last reference goes, and the child, now without
    // a parent, deletes itself.
    log.events.clear();
    b.ReleaseChild(child, false);
    EXPECT_EQ(log.events, (std::vector<Event>{{"child", "notify", MsgDetached, &b},
                                              {"child", "post", MsgDestroy, child},
                                              {"child", "destroyed", 0, nullptr}}));

    // With destroy: deleted whatever its count.
    auto* held = new probe("held", &log);
    a.Adopt(held);
    held->AddRef();
    held->AddRef();
    log.events.clear();
    // Two extra AddRef calls do not keep the item: destroy true deletes it right after
    // MsgDetached, with no MsgDestroy post.
    a.ReleaseChild(held, true);
    EXPECT_EQ(log.events, (std::vector<Event>{{"held", "notify", MsgDetached, &a},
                                              {"held", "destroyed", 0, nullptr}}));
    a.ReleaseChild(nullptr, true);  // nothing
    EXPECT_FALSE(a.Adopt(nullptr));
}

TEST(KItem, AdoptRefusesLoops) {
    EventLog log;
    probe root("root", &log);
    auto* mid = new probe("mid", &log);
    auto* leaf = new probe("leaf", &log);
    ASSERT_TRUE(root.Adopt(mid));
    ASSERT_TRUE(mid->Adopt(leaf));

    struct Case {
        kitem* adopter;
        kitem* child;
    };
    // Each refused pair would make an item its own ancestor or parent. The loop checks that a
    // refusal leaves refcount, parent and the log untouched.
    const Case refused[] = {
        {leaf, leaf}, {leaf, mid}, {leaf, &root}, {mid, &root}, {mid, mid},
    };
    for (const Case& c : refused) {
        const uint16_t refs = c.child->refcount;
        kitem* const oldparent = c.child->parent;
        log.events.clear();
        EXPECT_FALSE(c.adopter->Adopt(c.child));
        EXPECT_EQ(c.child->refcount, refs);
        EXPECT_EQ(c.child->parent, oldparent);
        EXPECT_TRUE(log.events.empty());
    }
    // The tree is still a tree: a post from the leaf ends at the root.
    log.events.clear();
    // Three posts means leaf, mid and root each saw the message once, so no refused Adopt rewired
    // a parent.
    leaf->Post(MsgEvent6, leaf, nullptr);
    EXPECT_EQ(log.Count("post"), 3);

    // A descendant may still be moved up: the root adopts the leaf.
    EXPECT_TRUE(root.Adopt(leaf));
    EXPECT_EQ(leaf->parent, &root);
    root.ReleaseChild(leaf, true);
    root.ReleaseChild(mid, true);
}

TEST(KItem, PostTravelsUpAndOnlyTheRootsOwnDestroyDeletes) {
    struct Case {
        uint32_t message;
        bool aboutroot;    // sender is the root itself
        bool rootdeleted;
    };
    // Only the case where MsgDestroy names the root as sender deletes anything. The same message
    // about the leaf, and every other message, stops at the root.
    const Case cases[] = {
        {MsgMoved, false, false},
        {0x40, false, false},  // a subscription word nobody takes
        {MsgFocusLost, false, false},
        {MsgDestroy, false, false},  // about another item: dropped at the root
        {MsgRequestFocus, false, false},
        {MsgDestroy, true, true},
        {MsgEvent7, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EventLog log;
        auto* root = new probe("root", &log);
        auto* mid = new probe("mid", &log);
        auto* leaf = new probe("leaf", &log);
        root->Adopt(mid);
        mid->Adopt(leaf);
        log.events.clear();
        int payload = 0;
        kitem* sender = c.aboutroot ? static_cast<kitem*>(root) : leaf;
        // Posting starts at the leaf whatever the message is about.
        leaf->Post(c.message, sender, &payload);
        // A lower bound rather than an exact size, because a deleting case adds a destroyed entry
        // after the three posts.
        ASSERT_GE(log.events.size(), 3u);
        EXPECT_EQ(log.events[0], (Event{"leaf", "post", c.message, sender}));
        EXPECT_EQ(log.events[1], (Event{"mid", "post", c.message, sender}));
        EXPECT_EQ(log.events[2], (Event{"root", "post", c.message, sender}));
        EXPECT_EQ(log.Count("destroyed"), c.rootdeleted ? 1 : 0);
        if (!c.rootdeleted) {
            // Children are detached and destroyed from the bottom up before the root itself is
            // deleted.
            mid->ReleaseChild(leaf, true);
            root->ReleaseChild(mid, true);
            delete root;
        } else {
            // The plain root held its children only by pointer.
            delete leaf;
            delete mid;
        }
    }
}

TEST(KItem, BaseNotifyIgnoresMessagesAndHasNoChildren) {
    kitem item(5);
    // The base Notify ignores the message even with a null container and payload.
    item.Notify(MsgClose, nullptr, nullptr);
    // Both outputs start at 9, so the expectations prove GetChildren writes zero to each.
    uint8_t flags = 9;
    uint16_t count = 9;
    EXPECT_EQ(item.GetChildren(&flags, &count), nullptr);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(item.RadiusFor(123), 0.0f);
    EXPECT_EQ(item.FocusHandover(nullptr, 0), 1);
    EXPECT_EQ(item.TypeId(), 0x10F11u);
}

// Runs one console line against an object the way the console does.
std::vector<printcapture::reply> RunLine(kioobject& object, const std::vector<const char*>& line,
                                         uint16_t* lastindex = nullptr) {
    std::vector<kstring> words;
    for (const char* w : line) words.emplace_back(w);
    printcapture console;
    const auto count = static_cast<uint16_t>(words.size());
    uint16_t index = 0;
    int guard = 0;
    // The guard caps a line at 100 Command calls, so a verb returning an index that never advances
    // ends the loop instead of hanging the test.
    while (index < count && guard++ < 100)
        index = object.Command(&console, words.data(), index, count);
    if (lastindex) *lastindex = index;
    return console.replies;
}

// Puts the address into a printf format with %p, the same way the info reply embeds it.
std::string Formatted(const char* format, const void* address) {
    char text[128];
    std::snprintf(text, sizeof text, format, address);
    return text;
}

TEST(KItem, ConsoleVerbsReplyWithTheirExactTexts) {
    kitem item(0x1234);
    item.loadinformations = 0x02;
    const std::string info = Formatted("This kitem is stored at address %p.", &item);
    const std::string type = "This object is an kitem (typeid 0000000F).";
    const std::string help =
        "You can access following parameters :\nid(r/w), loadinformations(r/w), refcount(r)";
    struct Case {
        std::vector<const char*> words;
        std::vector<std::pair<std::string, uint8_t>> replies;
        uint16_t endindex;
    };
    // print, alone or followed by a word, prints nothing from the item. scan consumes itself plus
    // two words, so in a four-word line type is read at index 3 and the line ends at 4. scan alone
    // ends at 1. Unknown and wrong-case words advance by one without a reply.
    const Case cases[] = {
        {{"info"}, {{info, 0x22}}, 1},
        {{"type"}, {{type, 0x22}}, 1},
        {{"help"}, {{help, 0x30}}, 1},
        {{"print"}, {}, 1},  // the verb alone ends the line
        {{"print", "info"}, {{info, 0x22}}, 2},  // the item prints nothing itself
        {{"scan", "a", "b"}, {}, 3},
        {{"scan", "a", "b", "type"}, {{type, 0x22}}, 4},
        {{"scan"}, {}, 1},
        {{"PRINT", "Help", "help"}, {{help, 0x30}}, 3},  // case matters
        {{"unknown", "info"}, {{info, 0x22}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front());
        uint16_t end = 0;
        const auto replies = RunLine(item, c.words, &end);
        ASSERT_EQ(replies.size(), c.replies.size());
        for (size_t i = 0; i < replies.size(); i++) {
            EXPECT_EQ(replies[i].text, c.replies[i].first);
            EXPECT_EQ(replies[i].flags, c.replies[i].second);
        }
        EXPECT_EQ(end, c.endindex);
    }
    // "scan" changes nothing.
    EXPECT_EQ(item.id, 0x1234u);
    EXPECT_EQ(item.loadinformations, 0x02);
    // Index arithmetic saturates at the end-of-line index.
    EXPECT_EQ(item.ScanCommand(nullptr, nullptr, 0xfffd, 0), 0xffff);
    EXPECT_EQ(item.ScanCommand(nullptr, nullptr, 0xffff, 0), 0xffff);
    // With a null console, PrintCommand returns the index it was given.
    EXPECT_EQ(item.PrintCommand(nullptr, nullptr, 7, 8), 7);
}

TEST(KItem, IsStoredFollowsOriginMarks) {
    struct Case {
        uint8_t loadinformations;
        uint8_t storeflags;
        bool stored;
    };
    // 0x00 under store flag 0x80 is stored, 0x02 is not, and 0x82 is. 0x01 under 0x40 is not
    // stored, but 0x81 is. Under 0x80, 0x10 and 0x90 are not stored. Under 0x81, 0x02 is stored
    // while 0x10 still is not.
    const Case cases[] = {
        {0x00, 0x80, true},  {0x02, 0x80, false}, {0x82, 0x80, true},
        {0x01, 0x40, false}, {0x81, 0x40, true},  {0x10, 0x80, false},
        {0x90, 0x80, false}, {0x02, 0x81, true},  {0x10, 0x81, false},
        {0x04, 0x80, true},
    };
    for (const Case& c : cases) {
        kitem item;
        item.loadinformations = c.loadinformations;
        EXPECT_EQ(item.IsStored(c.storeflags), c.stored)
            << std::hex << int(c.loadinformations) << " " << int(c.storeflags);
    }
}

TEST(KItem, StoreWritesTheIdInBothForms) {
    tempdir dir;
    kitem item(0x80000102u);
    struct Case {
        uint8_t flags;
        int32_t result;
        std::string bytes;
    };
    // The id 0x80000102 is written as the bytes 02 01 00 80 with a result of 4 whenever 0x80 is
    // set, even alongside 0x40. 0x40 alone writes the decimal 2147483906 and a newline and returns
    // 0.
    const Case cases[] = {
        {0x80, 4, std::string("\x02\x01\x00\x80", 4)},
        {0xC0, 4, std::string("\x02\x01\x00\x80", 4)},  // binary wins
        {0x40, 0, "2147483906\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = dir.File("item" + std::to_string(n++));
        {
            kstream stream;
            ASSERT_TRUE(stream.Open(kopenflags::Writable, kstring(file.c_str())));
            EXPECT_EQ(item.Store(stream, c.flags), c.result);
            stream.Close();
        }
        EXPECT_EQ(tempdir::ReadAll(file), c.bytes);
    }
}

}  // namespace

/*
 * Checks the console and storage behaviour that a kioobject inherits. The fixed texts come from
 * ToText, TypeName and the info, type and help verbs, and the scan verb feeds the next word to
 * FromText. RunLine calls Command again with the index it last returned until that index reaches
 * the word count, and collects every reply through a printcapture console. Subclasses here
 * override only FromText, ToText or Command, so each test shows which base path a word takes and
 * how many words it consumes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kioobject.h"
#include "kstream.h"
#include "kstring.h"
#include "printcapture.h"
#include "tempdir.h"

namespace {

// Builds the std::string from data and length, so comparisons see exactly the kstring's
// characters.
std::string S(const kstring& s) { return std::string(s.data, s.length); }

// An object that keeps every base behaviour.
class plainobject : public kioobject {};

// An object whose text form can refuse a value.
class pickyobject : public kioobject {
public:
    // Accepts only the exact text "ok". Any other word returns false and leaves value as it was,
    // and the scan test later sees this through print showing "initial".
    bool FromText(const kstring& text) override {
        if (!kstring::Equals(text, kstring("ok"))) return false;
        value = S(text);
        return true;
    }
    kstring& ToText(kstring& out, uint32_t) const override { return out.AssignChars(value.c_str()); }
    std::string value = "initial";
};

// Formats a pointer with %p, matching the address that the info and scan replies embed.
std::string Address(const void* p) {
    char text[64];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

struct LineResult {
    std::vector<printcapture::reply> replies;
    std::vector<uint16_t> indexes;  // every index returned
};

// Runs one line the way the console does: Command again while the returned
// index is below the word count.
LineResult RunLine(kioobject& object, const std::vector<std::string>& line, uint8_t verbose = 3) {
    std::vector<kstring> words;
    for (const std::string& w : line) words.emplace_back(w.c_str());
    printcapture console(verbose);
    LineResult result;
    const uint16_t count = static_cast<uint16_t>(words.size());
    uint16_t index = 0;
    // Each Command call returns the index of the next unread word. For scan at 0 on a three-word
    // line the indexes are 2 then 3, and the loop stops once the index is no longer below count.
    while (index < count) {
        index = object.Command(&console, words.data(), index, count);
        result.indexes.push_back(index);
    }
    result.replies = console.replies;
    return result;
}

}  // namespace

TEST(Kioobject, BaseOperations) {
    plainobject object;
    kstring text("old");
    // The fixed text replaces the previous content "old" rather than being appended to it.
    EXPECT_EQ(S(object.ToText(text, 2)), "No string representation of object available");
    EXPECT_TRUE(object.FromText(kstring("anything")));
    EXPECT_EQ(object.TypeId(), 0x10F11u);
    EXPECT_EQ(S(object.TypeName(text)), "kioobject");
    EXPECT_EQ(object.Self(7), &object);
    EXPECT_EQ(object.SelfConst(7), &object);

    kstring words[] = {kstring("store"), kstring("read")};
    // With a null console, StoreCommand and ReadCommand return the index they were given and
    // consume no word.
    EXPECT_EQ(object.StoreCommand(nullptr, words, 0, 2), 0);
    EXPECT_EQ(object.ReadCommand(nullptr, words, 1, 2), 1);

    tempdir dir;
    const std::string path = dir.File("nothing.bin");
    kstream s;
    ASSERT_TRUE(s.Open(0x98, kstring(path.c_str()), 0));
    // Both Store flag values and Read return 0 and leave the stream at offset 0, so the file is
    // still empty after Close.
    EXPECT_EQ(object.Store(s, 0x80), 0);
    EXPECT_EQ(object.Store(s, 0x40), 0);
    EXPECT_EQ(object.Read(s, 100, 0x80), 0);
    EXPECT_EQ(s.Offset(), 0);
    s.Close();
    EXPECT_EQ(tempdir::ReadAll(path), "");
}

TEST(Kioobject, VerbReplies) {
    plainobject plain;
    kstring str("hello\nworld");
    const std::string plainaddress = Address(&plain);
    const std::string noform = "No string representation of object available";
    const std::string type = "This object is an kioobject (typeid 00010F11).";
    const std::string help = "There is nothing you can change in this object.";

    // Each case lists the index returned by every Command call and the replies in order. "print
    // alone" and "print then info" show that print outputs the object's text only when another
    // word follows, and it does not consume that word.
    struct Case {
        const char* name;
        kioobject* object;
        std::vector<std::string> words;
        std::vector<uint16_t> indexes;
        std::vector<std::pair<std::string, uint8_t>> replies;
    } cases[] = {
        {"print alone", &plain, {"print"}, {1}, {}},
        {"print then info", &plain, {"print", "info"}, {1, 2},
         {{noform, 0x20}, {"This kioobject is stored at address " + plainaddress + ".", 0x22}}},
        {"print a string", &str, {"print", "type"}, {1, 2}, {{"hello\nworld", 0x20}, {type, 0x22}}},
        {"type", &plain, {"type"}, {1}, {{type, 0x22}}},
        {"help", &plain, {"help"}, {1}, {{help, 0x30}}},
        {"unknown and capitals skipped", &plain, {"PRINT", "Help", "nonsense"}, {1, 2, 3}, {}},
        {"scan alone", &plain, {"scan"}, {1}, {}},
        {"verbs after print's value", &plain, {"help", "print", "help"}, {1, 2, 3},
         {{help, 0x30}, {noform, 0x20}, {help, 0x30}}},
    };
    for (Case& c : cases) {
        LineResult r = RunLine(*c.object, c.words);
        EXPECT_EQ(r.indexes, c.indexes) << c.name;
        ASSERT_EQ(r.replies.size(), c.replies.size()) << c.name;
        for (size_t i = 0; i < c.replies.size(); ++i) {
            EXPECT_EQ(r.replies[i].text, c.replies[i].first) << c.name;
            EXPECT_EQ(r.replies[i].flags, c.replies[i].second) << c.name;
        }
    }
}

TEST(Kioobject, ScanSetsAndReports) {
    kstring str("before");
    // scan takes the next word as its value, so the first call returns 2 and help is then read at
    // index 2.
    LineResult r = RunLine(str, {"scan", "after", "help"});
    EXPECT_EQ(r.indexes, (std::vector<uint16_t>{2, 3}));
    EXPECT_EQ(S(str), "after");
    ASSERT_EQ(r.replies.size(), 2u);
    EXPECT_EQ(r.replies[0].text, "[scan] command from kioobject " + Address(&str) +
                                     " successfuly read the variable");
    EXPECT_EQ(r.replies[0].flags, 0x01);
    EXPECT_EQ(r.replies[1].flags, 0x30);

    // Verbose without bit 0: no report.
    r = RunLine(str, {"scan", "quiet"}, 2);
    // With verbose 2 the value is still set; only the report is dropped.
    EXPECT_EQ(S(str), "quiet");
    EXPECT_TRUE(r.replies.empty());

    // A refused value is consumed all the same and reported.
    pickyobject picky;
    // The refused "bad" still counts as consumed, giving index 2. Print at index 2 shows the
    // unchanged value, and the second scan ends the line at 5.
    r = RunLine(picky, {"scan", "bad", "print", "scan", "ok"});
    EXPECT_EQ(r.indexes, (std::vector<uint16_t>{2, 3, 5}));
    EXPECT_EQ(picky.value, "ok");
    ASSERT_EQ(r.replies.size(), 3u);
    EXPECT_EQ(r.replies[0].text, "[scan] command from kioobject " + Address(&picky) +
                                     " was not able to read the variable");
    EXPECT_EQ(r.replies[1].text, "initial");  // print shows the value kept after the refusal
    EXPECT_EQ(r.replies[1].flags, 0x20);
    EXPECT_EQ(r.replies[2].flags, 0x01);

    // Without a console nothing is printed, and the protocol holds.
    kstring words[] = {kstring("scan"), kstring("x"), kstring("info")};
    // Without a console the indexes are unchanged: scan still returns 2, and info alone advances
    // by one.
    EXPECT_EQ(str.Command(nullptr, words, 0, 3), 2);
    EXPECT_EQ(S(str), "x");
    EXPECT_EQ(str.Command(nullptr, words, 2, 3), 3);
}

TEST(Kioobject, EndOfLineIndexIsKept) {
    plainobject plain;
    printcapture console;
    kstring words[] = {kstring("info"), kstring("type"), kstring("help")};
    for (uint16_t count : {uint16_t{3}, uint16_t{0xffff}}) {
        // An index already at 0xffff comes back unchanged for a three-word line and for a count of
        // 0xffff alike, and no verb runs.
        EXPECT_EQ(plain.Command(&console, words, 0xffff, count), 0xffff);
    }
    EXPECT_TRUE(console.replies.empty());
}

TEST(Kioobject, SubclassWordsFallBackToTheBase) {
    // The protocol for classes that add words: own words first, the rest to the base.
    class counter : public kioobject {
    public:
        uint16_t Command(kprintsink* console, const kstring* words, uint16_t index,
                         uint16_t count) override {
            // The index < count check keeps words[index] in bounds before the word is read.
            if (index < count && kstring::Equals(words[index], kstring("bump"))) {
                ++bumps;
                return static_cast<uint16_t>(index + 1);
            }
            return kioobject::Command(console, words, index, count);
        }
        int bumps = 0;
    } object;
    LineResult r = RunLine(object, {"bump", "help", "bump"});
    EXPECT_EQ(object.bumps, 2);
    ASSERT_EQ(r.replies.size(), 1u);
    EXPECT_EQ(r.replies[0].flags, 0x30);
}

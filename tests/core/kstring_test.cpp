/*
 * Tests kstring's value operations through table-driven cases: construction, ordering, windowed
 * search, clamping edits, splitting, joining, tokenizing, capped formatting and FILE line reading.
 * S and K convert to and from std::string by length, so cases can hold bytes such as 0xA0 and
 * 0xE9. ExpectValid checks the invariant that every operation must keep: a non-null buffer with
 * NUL at data[length].
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kstring.h"

namespace {

std::string S(const kstring& s) { return std::string(s.data, s.length); }

kstring K(const std::string& s) {
    kstring out;
    // The copy is NUL-terminated at its size and FromBuffer takes the buffer over, so K(s) holds s
    // only up to its first NUL.
    char* buffer = new char[s.size() + 1];
    std::copy(s.begin(), s.end(), buffer);
    buffer[s.size()] = '\0';
    // Built byte by byte so that strings may hold any byte but NUL.
    out = kstring::FromBuffer(static_cast<uint32_t>(s.size()), buffer);
    return out;
}

std::vector<std::string> Strings(const std::vector<kstring>& v) {
    std::vector<std::string> out;
    for (const kstring& s : v) out.push_back(S(s));
    return out;
}

void ExpectValid(const kstring& s) {
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.data[s.length], '\0');
}

}  // namespace

TEST(Kstring, ConstructionForms) {
    kstring empty;
    ExpectValid(empty);
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(S(kstring::FromChars(nullptr)), "");
    EXPECT_EQ(S(kstring::FromChars("ab\0cd")), "ab");
    EXPECT_EQ(S(kstring::FromChar('\0')), "");
    EXPECT_EQ(S(kstring::FromChar('x')), "x");

    // FromBuffer copies at most n characters, stopping at a NUL, and frees the buffer.
    EXPECT_EQ(S(kstring::FromBuffer(3, new char[6]{'a', 'b', 'c', 'd', 'e', '\0'})), "abc");
    // A count of 9 exceeds the buffer, but copying stops at the NUL at index 2, so the z past it
    // is never read.
    EXPECT_EQ(S(kstring::FromBuffer(9, new char[4]{'a', 'b', '\0', 'z'})), "ab");
    EXPECT_EQ(S(kstring::FromBuffer(0, new char[2]{'a', '\0'})), "");
    EXPECT_EQ(S(kstring::FromBuffer(5, nullptr)), "");

    kstring source("text");
    kstring taken;
    taken.Take(source);
    EXPECT_EQ(S(taken), "text");
    EXPECT_EQ(S(source), "");
    ExpectValid(source);

    kstring self("same");
    self.Assign(self);
    EXPECT_EQ(S(self), "same");
    self.AssignChars(nullptr);
    EXPECT_EQ(S(self), "");
    ExpectValid(self);
}

// Bytes compare as signed char, so 0xE9 (-23) sorts before 'a' (97) and 0x80 (-128) before 0x7F
// (127). A proper prefix is less, and equal strings are not.
TEST(Kstring, LessOrdersSignedBytes) {
    struct Case {
        std::string a, b;
        bool less;
    } cases[] = {
        {"abc", "abd", true}, {"abd", "abc", false}, {"ab", "abc", true}, {"abc", "ab", false},
        {"", "x", true},      {"", "", false},       {"x", "", false},    {"abc", "abc", false},
        {"\xE9", "a", true},  {"a", "\xE9", false},  {"\x80", "\x7F", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kstring::Less(K(c.a), K(c.b)), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
}

TEST(Kstring, EqualsIsExact) {
    EXPECT_TRUE(kstring::Equals(kstring("print"), kstring("print")));
    EXPECT_FALSE(kstring::Equals(kstring("print"), kstring("Print")));
    EXPECT_FALSE(kstring::Equals(kstring("print"), kstring("prin")));
    EXPECT_TRUE(kstring::Differs(kstring("a"), kstring("")));
    EXPECT_TRUE(kstring::Equals(kstring(), kstring("")));
}

// A match must lie wholly inside [start, start + count). For example, "bc" from 1 with count 2
// ends at 3 and is found, but with count 1 it is not; "abc" from 1 with count 4 would end at 6,
// past 5. An empty needle never matches.
TEST(Kstring, FindWindow) {
    const uint32_t none = kstring::npos;
    struct Case {
        std::string hay, needle;
        uint32_t start, count, expected;
    } cases[] = {
        {"abcabc", "bc", 2, none, 4},
        {"abcabc", "bc", 1, 2, 1},
        {"abcabc", "bc", 1, 1, none},
        {"abcabc", "bc", 0, none, 1},
        {"abcabc", "", 0, none, none},
        {"ab", "abc", 0, none, none},
        {"abcabc", "bc", 6, none, none},
        {"abcabc", "bc", 5, none, none},
        {"abcabc", "abc", 3, 3, 3},
        {"abcabc", "abc", 1, 4, none},
        // start + count overflows: the bound is the haystack's end
        {"abcabc", "c", 4, 0xFFFFFFF0u, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kstring::Find(K(c.hay), K(c.needle), c.start, c.count), c.expected)
            << c.hay << " / " << c.needle << " from " << c.start << " count " << c.count;
}

TEST(Kstring, FindAllCollectsOverlaps) {
    // Matches overlap because the search moves on by one byte, not by the needle's length: "aa" is
    // found at both 0 and 1 in "aaa".
    EXPECT_EQ(kstring::FindAll(kstring("aaa"), kstring("aa")), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(kstring::FindAll(kstring("abcabcabc"), kstring("abc"), 1),
              (std::vector<uint32_t>{3, 6}));
    // With a window of 8, the match at 6 would end at 9, so only 0 and 3 are returned.
    EXPECT_EQ(kstring::FindAll(kstring("abcabcabc"), kstring("abc"), 0, 8),
              (std::vector<uint32_t>{0, 3}));
    EXPECT_TRUE(kstring::FindAll(kstring("abc"), kstring("")).empty());
}

TEST(Kstring, CharAtPastTheEndIsZeroPerThread) {
    kstring s("abc");
    // Indexes below the length point into data, and the length itself points at the terminator;
    // beyond that, a per-thread scratch byte is returned.
    EXPECT_EQ(kstring::CharAt(s, 1), s.data + 1);
    EXPECT_EQ(*kstring::CharAt(s, 3), '\0');
    EXPECT_EQ(kstring::CharAt(s, 3), s.data + 3);
    char* scratch = kstring::CharAt(s, 4);
    EXPECT_EQ(*scratch, '\0');
    *scratch = 'z';  // a careless caller
    // The 'z' written through the scratch pointer does not show on the next call past the end,
    // which again yields NUL.
    EXPECT_EQ(*kstring::CharAt(s, 1000), '\0');

    // Each thread has its own scratch byte.
    char* other = nullptr;
    std::thread t([&] { other = kstring::CharAt(s, 99); });
    t.join();
    EXPECT_NE(other, kstring::CharAt(s, 99));
}

// Positions and counts clamp to the string. A count past the end stops at the end, a start at or
// past the end gives an empty substring or leaves the string unchanged, and an insert past the end
// appends.
TEST(Kstring, SubstringEraseInsertClamp) {
    struct Case {
        std::string name, result, expected;
    };
    auto sub = [](const char* s, uint32_t start, uint32_t count) {
        return S(kstring::Substring(kstring(s), start, count));
    };
    auto erase = [](const char* s, uint32_t at, uint32_t count) {
        kstring k(s);
        return S(k.Erase(at, count));
    };
    auto insert = [](const char* s, uint32_t at, const char* what) {
        kstring k(s);
        return S(k.Insert(at, kstring(what)));
    };
    const Case cases[] = {
        {"sub middle", sub("abcdef", 2, 3), "cde"},
        {"sub to end", sub("abcdef", 2, kstring::npos), "cdef"},
        {"sub past end", sub("abcdef", 6, 2), ""},
        {"sub count 0", sub("abcdef", 1, 0), ""},
        {"erase clamp", erase("abcdef", 4, 10), "abcd"},
        {"erase middle", erase("abcdef", 1, 2), "adef"},
        {"erase past end", erase("abcdef", 6, 1), "abcdef"},
        {"erase count 0", erase("abcdef", 0, 0), "abcdef"},
        {"insert past end", insert("abc", 7, "x"), "abcx"},
        {"insert front", insert("abc", 0, "xy"), "xyabc"},
        {"insert middle", insert("abc", 1, "-"), "a-bc"},
        {"insert empty", insert("abc", 1, ""), "abc"},
        {"insert into empty", insert("", 0, "q"), "q"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(Kstring, AppendRepeatReplaceTrim) {
    kstring s("ab");
    s.Append(s);
    EXPECT_EQ(S(s), "abab");
    kstring e;
    e.Append(kstring("x"));
    EXPECT_EQ(S(e), "x");
    e.Append(kstring());
    EXPECT_EQ(S(e), "x");
    EXPECT_EQ(S(kstring::Concat(kstring("ab"), kstring("cd"))), "abcd");

    kstring r("ab");
    EXPECT_EQ(S(r.Repeat(3)), "ababab");
    EXPECT_EQ(S(r.Repeat(0)), "");
    ExpectValid(r);
    kstring re;
    EXPECT_EQ(S(re.Repeat(5)), "");

    kstring p("a;;b;");
    // Each ";" becomes "--", so "a;;b;" turns into a, four dashes, b and two dashes.
    EXPECT_EQ(S(p.ReplaceAll(kstring(";"), kstring("--"))), "a----b--");
    kstring q("aXbXc");
    // Using the string itself as the pattern matches it once, whole, so it becomes "all".
    EXPECT_EQ(S(q.ReplaceAll(q, kstring("all"))), "all");
    kstring none("abc");
    EXPECT_EQ(S(none.ReplaceAll(kstring("z"), kstring("y"))), "abc");

    kstring t(K(" \t\n\xA0word  "));
    // TrimLeft drops leading space, tab, newline and the byte 0xA0; a string made only of those
    // becomes empty but stays terminated.
    EXPECT_EQ(S(t.TrimLeft()), "word  ");
    kstring blanks(K(" \xA0\t"));
    EXPECT_EQ(S(blanks.TrimLeft()), "");
    ExpectValid(blanks);

    kstring n("line\n\n");
    // Only one trailing newline is removed, and a carriage return is not.
    EXPECT_EQ(S(n.StripNewline()), "line\n");
    kstring cr("line\r");
    EXPECT_EQ(S(cr.StripNewline()), "line\r");
}

TEST(Kstring, FormatCaps) {
    kstring s;
    // Format returns the full formatted length, 13 digits here, while keeping at most the cap of
    // 10 characters. A cap of 0 keeps nothing yet still returns 3, and 0xFFFFFFFF acts as no cap.
    EXPECT_EQ(s.Format("%lld", 10, 1234567890123LL), 13);
    EXPECT_EQ(S(s), "1234567890");
    ExpectValid(s);
    EXPECT_EQ(s.Format("%d", 20, -42), 3);
    EXPECT_EQ(S(s), "-42");
    EXPECT_EQ(s.Format("%g", 30, 0.1), 3);
    EXPECT_EQ(S(s), "0.1");
    EXPECT_EQ(s.Format("%g;%g", 30, 1.5, 1e20), 9);
    EXPECT_EQ(S(s), "1.5;1e+20");

    s = "keep?";
    EXPECT_EQ(s.Format("%s", 10, ""), 0);
    EXPECT_EQ(S(s), "");
    ExpectValid(s);
    s = "cap zero";
    EXPECT_EQ(s.Format("abc", 0), 3);
    EXPECT_EQ(S(s), "");
    EXPECT_EQ(s.Format("exact", 5), 5);
    EXPECT_EQ(S(s), "exact");
    EXPECT_EQ(s.Format("%s-%d", 0xFFFFFFFFu, "wide", 7), 6);  // an unbounded cap
    EXPECT_EQ(S(s), "wide-7");
    ExpectValid(s);
}

TEST(Kstring, SplitPieces) {
    struct Case {
        std::string text, sep;
        uint8_t drop;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a;;b", ";", 0, {"a", "", "b"}},
        {"a;;b", ";", 1, {"a", "b"}},
        {";", ";", 1, {}},
        {";", ";", 0, {"", ""}},
        {"", ";", 0, {}},
        {"abc", ";", 0, {"abc"}},
        {";a;", ";", 0, {"", "a", ""}},
        // occurrences overlap (positions 4, 5, 6): each covered one adds an empty piece
        {"a--b----c", "--", 0, {"a", "b", "", "", "c"}},
        // overlapping occurrences: the piece before a covered one is empty
        {"xaaay", "aa", 0, {"x", "", "y"}},
        {"a\nb\n", "\n", 0, {"a", "b", ""}},
    };
    // Pieces are the text between separator occurrences, so n occurrences give n + 1 pieces,
    // except that empty text gives none. Drop 1 removes empty pieces, so ";" splits into two empty
    // pieces, or into nothing with drop.
    for (const Case& c : cases)
        EXPECT_EQ(Strings(kstring::Split(K(c.text), K(c.sep), c.drop)), c.pieces)
            << '"' << c.text << "\" by \"" << c.sep << "\" drop " << int(c.drop);

    auto pointers = kstring::SplitToPointers(kstring("a;;b"), kstring(";"));
    ASSERT_EQ(pointers.size(), 3u);
    EXPECT_EQ(S(*pointers[0]), "a");
    EXPECT_EQ(S(*pointers[1]), "");
    EXPECT_EQ(S(*pointers[2]), "b");
}

TEST(Kstring, SplitAtAndJoin) {
    // SplitAt cuts before the given index. An index equal to the length gives the whole string and
    // an empty tail, and one past it gives no result.
    auto halves = kstring::SplitAt(kstring("abcd"), 1);
    ASSERT_TRUE(halves);
    EXPECT_EQ(S(halves->first), "a");
    EXPECT_EQ(S(halves->second), "bcd");
    auto whole = kstring::SplitAt(kstring("abcd"), 4);
    ASSERT_TRUE(whole);
    EXPECT_EQ(S(whole->first), "abcd");
    EXPECT_EQ(S(whole->second), "");
    EXPECT_FALSE(kstring::SplitAt(kstring("abcd"), 5));

    const std::vector<kstring> three{kstring("a"), kstring(""), kstring("b")};
    EXPECT_EQ(S(kstring::Join(three, kstring("/"))), "a//b");
    // Join also takes an array and a count: a count of 0 gives an empty string, and 1 gives the
    // lone item with no separator.
    EXPECT_EQ(S(kstring::Join(three.data(), 0, kstring("/"))), "");
    EXPECT_EQ(S(kstring::Join(three.data(), 1, kstring("/"))), "a");

    kstring a("a"), b("b");
    const kstring* withnull[] = {&a, nullptr, &b};
    // The last argument decides how null entries are handled: 0 skips them along with their
    // separators, and 1 joins them as empty pieces, which is why a leading null gives ",a".
    EXPECT_EQ(S(kstring::JoinPointers(withnull, 3, kstring(", "), 0)), "a, b");
    EXPECT_EQ(S(kstring::JoinPointers(withnull, 3, kstring(", "), 1)), "a, , b");
    const kstring* leadingnull[] = {nullptr, &a};
    EXPECT_EQ(S(kstring::JoinPointers(leadingnull, 2, kstring(","), 0)), "a");
    EXPECT_EQ(S(kstring::JoinPointers(leadingnull, 2, kstring(","), 1)), ",a");
}

TEST(Kstring, Tokenize) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
        std::vector<uint8_t> quoted;
    } cases[] = {
        {"  co \t 1/2  \n", {"co", "1/2"}, {0, 0}},
        {"say \"hello world\" now", {"say", "hello world", "now"}, {0, 1, 0}},
        {"ab\"cd\"ef", {"ab", "cd", "ef"}, {0, 1, 0}},
        {"'it''s'", {"it", "s"}, {1, 1}},
        {"\"\"", {""}, {1}},
        {"\"open end", {"open en"}, {1}},
        {"\"a\\b\" c", {"a\\b\" "}, {1}},
        {"\"a\\\\\" c", {"a\\\\", "c"}, {1, 0}},
        {"'say \"hi\"' x", {"say \"hi\"", "x"}, {1, 0}},
        {"x\xA0y", {"x", "y"}, {0, 0}},
        {"\"q\"tail", {"q", "tail"}, {1, 0}},
        {"one", {"one"}, {0}},
        {"", {}, {}},
        {" \t\xA0\n ", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> quoted;
        // Words split on space, tab, newline and 0xA0. A quote of either kind opens a word that is
        // flagged 1 in quoted, and a quote inside a bare word ends it, so ab"cd"ef gives three
        // words. An empty quoted pair still yields one empty word.
        std::vector<kstring> words = kstring::Tokenize(K(c.line), &quoted);
        EXPECT_EQ(Strings(words), c.words) << c.line;
        EXPECT_EQ(quoted, c.quoted) << c.line;
    }
    EXPECT_EQ(kstring::Tokenize(kstring("a b")).size(), 2u);  // flags may be omitted
}

TEST(Kstring, ReadFileLineLimits) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("abcdefg\nxy\r\nlast", f);
    std::fputc('\0', f);
    std::fputs("after", f);
    std::rewind(f);
    kstring line;
    line.ReadFileLine(f, 5);
    EXPECT_EQ(S(line), "abcd");                  // e was the 5th byte: consumed, lost
    EXPECT_EQ(std::fgetc(f), 'f');
    // The fgetc above took the f, so the rest of the first line is just g.
    line.ReadFileLine(f, 100);
    EXPECT_EQ(S(line), "g");
    line.ReadFileLine(f, 100);
    EXPECT_EQ(S(line), "xy\r");                  // a carriage return stays
    line.ReadFileLine(f, 100);
    EXPECT_EQ(S(line), "last");                  // a NUL ends a line too
    line.ReadFileLine(f, 100);
    EXPECT_EQ(S(line), "after");
    line.ReadFileLine(f, 100);
    EXPECT_EQ(S(line), "");
    std::fclose(f);
    line = "x";
    line.ReadFileLine(nullptr, 10);
    EXPECT_EQ(S(line), "");
}

TEST(Kstring, TextFormIsACopy) {
    kstring s("value"), out("old");
    EXPECT_EQ(S(s.ToText(out, 2)), "value");
    EXPECT_TRUE(out.FromText(kstring("new")));
    EXPECT_EQ(S(out), "new");
    kstring type;
    EXPECT_EQ(s.TypeId(), 0x10F11u);
    EXPECT_EQ(S(s.TypeName(type)), "kioobject");
}

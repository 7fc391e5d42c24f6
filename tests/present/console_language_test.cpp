// The console's command language without a window: a recording console (its
// history is a list of strings) over a small tree of recording objects.
#include "kconsolelanguage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kitem.h"
#include "kstring.h"
#include "tempdir.h"

namespace {

using lines = std::vector<std::string>;

// An object with a child array that records every word it is given, one word
// per call, as the simulation model's command table does for one-word commands.
class recorder : public kitem {
public:
    explicit recorder(uint32_t itemid, lines* received) : kitem(itemid), received(received) {}
    kitem** GetChildren(uint8_t* flags, uint16_t* count) override {
        if (flags) *flags = 0;
        if (count) *count = static_cast<uint16_t>(children.size());
        return haschildren ? children.data() : nullptr;
    }
    uint16_t Command(kprintsink* console, const kstring* words, uint16_t index,
                     uint16_t count) override {
        received->push_back(std::to_string(id) + ":" + words[index].data);
        if (words[index] == "reply") console->Print(kstring("done\nsecond"), 0x20);
        return index + 1 < count ? index + 1 : kEndOfLine;
    }
    std::vector<kitem*> children;
    bool haschildren = true;
    lines* received;
};

class recordingconsole : public kconsolelanguage {
public:
    explicit recordingconsole(kitem* core) : kconsolelanguage(core) {}
    void PrintLine(const kstring& text) override {
        for (const kstring& piece : kstring::Split(text, kstring("\n")))
            history.emplace_back(piece.data, piece.length);
    }
    void ClearOutput() override { history.clear(); }
    uint16_t HistoryLineCount() const override { return static_cast<uint16_t>(history.size()); }
    kstring HistoryLine(uint16_t index) const override { return kstring(history[index].c_str()); }
    void QuitEngine() override { ++quits; }
    void DeleteVariable(const kstring& name) override { deleted.emplace_back(name.data); }

    void Run(const std::string& text) { ExecuteText(kstring(text.c_str()), 0); }

    lines history;
    lines deleted;
    int quits = 0;
};

// core (0) -> root (1) -> model (2), other (3), unnamed (0)
class ConsoleLanguage : public ::testing::Test {
protected:
    ConsoleLanguage() {
        core.children = {&root};
        root.children = {&model, nullptr, &other, &unnamed};
        model.haschildren = false;
    }
    std::string Path() const { return console.path.data; }
    lines received;
    recorder core{0, &received}, root{1, &received}, model{2, &received}, other{3, &received},
        unnamed{0, &received};
    recordingconsole console{&core};
};

TEST_F(ConsoleLanguage, ClassifiesLinesIntoPrompts) {
    struct row {
        const char* line;
        const char* prompt;
        uint8_t engine;
    };
    const row rows[] = {
        {"", "_>", 0},
        {"k", "_k>", 1},
        {"k flush", "_k>", 1},
        {"kx flush", "_>", 0},
        {"say k now", "_k>", 1},
        {"say \"k\" exit", "_>", 0},      // the quote comes first
        {"say k \"x\"", "_k>", 1},
        {"a\tk b", "_>", 0},              // a tab is not the blank
        {"co", "_>", 0},                  // too short to open a block
        {"mlc", "_m>", 0},
        {"mlc a", "_m>", 0},
        {"x mlc y", "_m>", 0},
        {"x 'mlc' y", "_>", 0},
        {"k x mlc y", "_km>", 1},
        {"mlcx", "_>", 0},
    };
    for (const row& r : rows) {
        console.line = r.line;
        console.UpdatePrompt();
        EXPECT_EQ(std::string(console.prompt.data), r.prompt) << r.line;
        if (*r.line) {
            EXPECT_EQ(console.engine, r.engine) << r.line;
        }
    }
}

TEST_F(ConsoleLanguage, RoutesWordsToTheConsoleOrTheCurrentObject) {
    console.Run("co 1/2");
    struct row {
        const char* line;
        lines forwarded;
        lines deleted;
        int quits;
    };
    const row rows[] = {
        {"start a.txt", {"2:start", "2:a.txt"}, {}, 0},
        {"kx flush", {"2:kx", "2:flush"}, {}, 0},
        {"say \"k\" exit", {"2:say", "2:exit"}, {}, 0},  // quoted k skipped, exit forwarded
        {"exit refresh log stop", {"2:exit", "2:refresh", "2:log", "2:stop"}, {}, 0},
        {"k exit", {}, {}, 1},
        {"k foo execute-not bar", {}, {}, 0},   // unknown engine word: said, the line ends
        {"k foo exit", {}, {}, 0},
        {"a end mlc b", {"2:a"}, {}, 0},
        {"a end", {"2:a", "2:end"}, {}, 0},
        {"mlc\na\nend mlc\nignored", {"2:a"}, {}, 0},
        {"delvar x y", {"2:y"}, {"x"}, 0},
        {"y delvar", {"2:y"}, {}, 0},
    };
    for (const row& r : rows) {
        received.clear();
        console.deleted.clear();
        console.quits = 0;
        console.Run(r.line);
        EXPECT_EQ(received, r.forwarded) << r.line;
        EXPECT_EQ(console.deleted, r.deleted) << r.line;
        EXPECT_EQ(console.quits, r.quits) << r.line;
        EXPECT_EQ(std::string(console.prompt.data), "_>") << r.line;
        EXPECT_TRUE(console.line.empty());
    }
}

TEST_F(ConsoleLanguage, EchoesLinesAndPrintsObjectReplies) {
    console.Run("co 1/2");
    console.Run("reply");
    EXPECT_EQ(console.history, (lines{"co 1/2", "reply", "} done", "} second"}));
    console.ExecuteText(kstring("reply"), 1);  // silent: no echo
    EXPECT_EQ(console.history.size(), 6u);
    console.Run("k flush");  // the echo of the flush goes too
    EXPECT_TRUE(console.history.empty());
}

TEST_F(ConsoleLanguage, ObjectPathsMoveThroughTheTree) {
    EXPECT_EQ(Path(), "0");
    EXPECT_EQ(console.CurrentObject(), &core);
    struct row {
        const char* line;
        const char* path;
        kitem* current;
    };
    const row rows[] = {
        {"co 1/2", "0/1/2", &model},
        {"co ..", "0/1", &root},
        {"co ./2", "0/1/2", &model},        // a single dot does nothing
        {"co ...", "0", &core},
        {"co 1//3", "0/1/3", &other},       // empty pieces dropped
        {"co .", "0/1/3", &other},
        {"co 7", "0/1/3", &other},          // no such child: skipped
        {"co ..x/2", "0/1/2", &model},      // text after the dots ignored
        {"co", "0/1/3", &other},            // next sibling, null entries skipped
        {"co", "0/1/0", &unnamed},
        {"co", "0/1/2", &model},            // wraps round
        {"co ../zz", "0/1/0", &unnamed},    // not hexadecimal: id 0
        {"co ...", "0", &core},
        {"co", "0", &core},                 // the core has no parent: stays
    };
    for (const row& r : rows) {
        console.Run(r.line);
        EXPECT_EQ(Path(), r.path) << r.line;
        EXPECT_EQ(console.CurrentObject(), r.current) << r.line;
    }
    root.children = {&model};
    console.Run("co 1/2");
    console.Run("co");  // the only child stays selected
    EXPECT_EQ(Path(), "0/1/2");
}

// A piece of more dots than a 16-bit count holds still goes up, and ends.
TEST_F(ConsoleLanguage, APathOfVeryManyDotsGoesAboveTheCore) {
    console.Run("co 1/2");
    console.Run("co " + std::string(70000, '.'));
    EXPECT_EQ(Path(), "");
    EXPECT_EQ(console.CurrentObject(), nullptr);
    console.Run("k refresh");
    console.Run("co 1/2");
    EXPECT_EQ(console.CurrentObject(), &model);
}

TEST_F(ConsoleLanguage, ListsChildrenAndLeavesTheTreeAboveTheCore) {
    console.Run("co 1");
    console.history.clear();
    console.Run("lo");
    EXPECT_EQ(console.history, (lines{"lo", "} contained : 2", "} contained : 3"}));
    console.Run("co 2");
    console.history.clear();
    console.Run("lo");
    EXPECT_EQ(console.history, (lines{"lo", "} no items contained"}));

    console.Run("co ....");  // past the core: no current object
    EXPECT_EQ(Path(), "");
    EXPECT_EQ(console.CurrentObject(), nullptr);
    console.history.clear();
    received.clear();
    console.Run("lo");
    console.Run("start x");
    EXPECT_EQ(console.history, (lines{"lo", "start x"}));
    EXPECT_TRUE(received.empty());
}

TEST_F(ConsoleLanguage, NeverForwardsToAnObjectThatLeftTheTree) {
    console.Run("co 1/3");
    root.children = {&model};  // 3 destroyed (or moved) while selected
    received.clear();
    console.history.clear();
    console.Run("start x");
    EXPECT_TRUE(received.empty());
    ASSERT_EQ(console.history.size(), 2u);
    EXPECT_NE(console.history[1].find("no longer exists"), std::string::npos);
    console.Run("lo");
    EXPECT_TRUE(received.empty());

    console.Run("k refresh");  // the path keeps what still exists
    EXPECT_EQ(Path(), "0/1");
    EXPECT_EQ(console.CurrentObject(), &root);
}

TEST_F(ConsoleLanguage, PrintSplitsRepliesIntoHistoryLines) {
    struct row {
        const char* text;
        uint8_t flags;
        uint8_t verbose;
        lines printed;
    };
    const row rows[] = {
        {"a\nb\n", 0x20, 3, {"} a", "} b", "} "}},
        {"", 0x20, 3, {}},
        {"} banner", 0x02, 3, {"} banner"}},
        {"info\nx", 0x22, 0, {"} info", "} x"}},
        {"quiet", 0x00, 0, {}},
        {"plain", 0x00, 3, {"plain"}},
    };
    for (const row& r : rows) {
        console.history.clear();
        console.verbose = r.verbose;
        console.Print(kstring(r.text), r.flags);
        EXPECT_EQ(console.history, r.printed) << r.text;
    }
}

TEST_F(ConsoleLanguage, BrowsesCommandLinesSkippingReplies) {
    kstring shown("unchanged");
    EXPECT_FALSE(console.BrowseHistory(true, shown));  // empty history
    console.history = {"a", "} reply", "b"};
    const char* ups[] = {"b", "a", "b"};
    for (const char* expected : ups) {
        ASSERT_TRUE(console.BrowseHistory(true, shown));
        EXPECT_EQ(std::string(shown.data), expected);
    }
    console.EndBrowsing();
    ASSERT_TRUE(console.BrowseHistory(false, shown));
    EXPECT_EQ(std::string(shown.data), "a");
    ASSERT_TRUE(console.BrowseHistory(false, shown));
    EXPECT_EQ(std::string(shown.data), "b");

    console.Run("co 1");  // executing a line ends browsing
    EXPECT_FALSE(console.browsing);
    console.history = {"} x", "} y"};
    shown = "kept";
    EXPECT_FALSE(console.BrowseHistory(true, shown));
    EXPECT_EQ(std::string(shown.data), "kept");
}

TEST(ConsoleBlocks, EndAtEndMlcAfterTheLastQuote) {
    struct row {
        const char* line;
        bool ends;
    };
    const row rows[] = {
        {"end mlc", true},
        {"b end mlc", true},
        {"say \"end mlc\"", false},
        {"say \"x\" end mlc", true},
        {"say 'x' \"y\" end mlc", true},
        {"end  mlc", false},
    };
    for (const row& r : rows) EXPECT_EQ(EndsBlock(kstring(r.line)), r.ends) << r.line;
}

// An engine word that no rule knows is said, with the engine words, and
// nothing after it runs; a line without one says nothing.
TEST_F(ConsoleLanguage, UnknownEngineWordsAreAnswered) {
    console.Run("co 1/2");
    const std::string list =
        "} Engine words : execute [s] [FILE], log [FILE], stop log, flush, refresh, exit; co, lo and "
        "delvar also without k.";
    struct row {
        const char* line;
        lines replies;
        int quits;
    };
    const row rows[] = {
        {"k exti", {"} Unknown engine word 'exti'.", list}, 0},
        {"k exceute s.txt exit", {"} Unknown engine word 'exceute' : the rest of the line was not run.", list}, 0},
        {"say k now", {"} Unknown engine word 'say' : the rest of the line was not run.", list}, 0},
        {"k", {}, 0},
        {"k stop", {}, 0},
        {"k co .. lo", {"} contained : 2", "} contained : 3"}, 0},
        {"k co 2 exit", {}, 1},
    };
    for (const row& r : rows) {
        received.clear();
        console.history.clear();
        console.quits = 0;
        console.Run(r.line);
        lines replies(console.history.begin() + 1, console.history.end());
        EXPECT_EQ(replies, r.replies) << r.line;
        EXPECT_EQ(console.quits, r.quits) << r.line;
        EXPECT_TRUE(received.empty()) << r.line;
    }
}

// Scripts and the command log work on files in the working directory.
class ConsoleScripts : public ConsoleLanguage {
protected:
    ConsoleScripts() : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(dir.path);
        console.Run("co 1/2");
        received.clear();
        console.history.clear();
    }
    ~ConsoleScripts() override { std::filesystem::current_path(previous); }
    void Write(const std::string& name, const std::string& text) {
        tempdir::WriteAll(dir.File(name), text);
    }
    std::string Read(const std::string& name) { return tempdir::ReadAll(dir.File(name)); }
    tempdir dir;
    std::filesystem::path previous;
};

TEST_F(ConsoleScripts, RunLinesAndBlocksUntilTheFirstEmptyLine) {
    struct row {
        const char* script;
        lines forwarded;
    };
    const row rows[] = {
        {"one\ntwo\n\nthree\n", {"2:one", "2:two"}},
        {"one\r\ntwo\r\n", {"2:one", "2:two"}},
        {"mlc\na\nb 'end mlc'\nend mlc tail\nafter", {"2:a", "2:b", "2:end mlc", "2:after"}},
        {"mlc a end mlc\nnext", {"2:a", "2:next"}},
        {"mlc\na\n\nnever", {"2:a"}},  // an open block runs at the script's end
        {"co ..\nlo\nco 2\nx", {"2:x"}},
    };
    for (const row& r : rows) {
        Write("s.txt", r.script);
        received.clear();
        console.Run("k execute s.txt");
        EXPECT_EQ(received, r.forwarded) << r.script;
        EXPECT_EQ(Path(), "0/1/2") << r.script;
    }
}

TEST_F(ConsoleScripts, RunABlockAsOneLineWithoutALeadingNewLine) {
    Write("s.txt", "mlc\na\nend mlc\n");
    console.Run("k execute s.txt");
    EXPECT_EQ(console.history, (lines{"k execute s.txt", "mlc", "a", "end mlc"}));
}

TEST_F(ConsoleScripts, EchoUnlessSilentAndReportMissingFiles) {
    Write("s.txt", "one\n");
    console.Run("k execute s s.txt");
    EXPECT_EQ(console.history, (lines{"k execute s s.txt"}));
    EXPECT_EQ(received, (lines{"2:one"}));

    console.history.clear();
    console.Run("k execute missing.txt");
    console.Run("k execute");
    EXPECT_EQ(console.history, (lines{"k execute missing.txt", "} Unable to open the given script file.",
                                      "k execute", "} Unable to open the script file kconsole_log.txt."}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("kconsole_log.txt")));

    // A file name with blanks reaches "execute" whole when quoted.
    Write("my k script.txt", "two\n");
    console.Run("k execute \"my k script.txt\"");
    EXPECT_EQ(received, (lines{"2:one", "2:two"}));
}

// The words after "execute" and its file are still words of the engine line
// that ran the script, whatever kind of line the script ended with.
TEST_F(ConsoleScripts, TheRestOfTheLineStaysAnEngineLineAfterAScript) {
    Write("a.txt", "one\n");
    Write("b.txt", "two\n");
    console.Run("k execute a.txt execute b.txt exit");
    EXPECT_EQ(received, (lines{"2:one", "2:two"}));
    EXPECT_EQ(console.quits, 1);

    Write("c.txt", "co ..\n");  // the script may change the current object
    console.Run("k execute s c.txt flush");
    EXPECT_TRUE(console.history.empty());
    EXPECT_EQ(Path(), "0/1");
    EXPECT_EQ(std::string(console.prompt.data), "_>");
}

// A script that opens the command log on itself would read every line it
// logs and never end.
TEST_F(ConsoleScripts, AScriptCannotLogIntoItself) {
    Write("s.txt", "k log s.txt\none\n");
    console.Run("k execute s.txt");
    EXPECT_EQ(received, (lines{"2:one"}));
    EXPECT_EQ(Read("s.txt"), "k log s.txt\none\n");
    EXPECT_EQ(console.logging, 0);
    EXPECT_EQ(console.history, (lines{"k execute s.txt", "k log s.txt",
                                      "} A running script cannot be the command log: no log is open.",
                                      "one"}));
}

TEST_F(ConsoleScripts, ScriptsThatRunThemselvesStopAtTheDepthLimit) {
    Write("self.txt", "tick\nk execute s self.txt\n");
    console.Run("k execute s self.txt");
    EXPECT_EQ(received.size(), static_cast<size_t>(kconsolelanguage::kMaxScriptDepth));
    ASSERT_EQ(console.history.size(), 2u);
    EXPECT_NE(console.history[1].find("16"), std::string::npos);
    EXPECT_EQ(console.line.length, 0u);
    console.Run("after");  // the console still works
    EXPECT_EQ(received.back(), "2:after");
}

// Reaching the depth limit ends the whole chain: a script that runs itself
// twice (or twice on one line) runs 16 times, not 2^16.
TEST_F(ConsoleScripts, ScriptsThatRunThemselvesTwiceEndAtTheDepthLimit) {
    for (const char* script : {"tick\nk execute s self.txt\nk execute s self.txt\n",
                               "tick\nk execute s self.txt execute s self.txt\n"}) {
        Write("self.txt", script);
        received.clear();
        console.history.clear();
        console.Run("k execute s self.txt flush");
        EXPECT_EQ(received.size(), static_cast<size_t>(kconsolelanguage::kMaxScriptDepth)) << script;
        EXPECT_TRUE(console.history.empty()) << script;  // the rest of the typed line ran
        console.Run("k execute s self.txt");
        EXPECT_EQ(received.size(), 2u * kconsolelanguage::kMaxScriptDepth) << script;
    }
}

TEST_F(ConsoleScripts, LogRecordsExecutedLinesForReplay) {
    console.Run("k log");
    EXPECT_EQ(console.history.back(),
              "} All commands are being written in 'kconsole_log.txt'. Type 'k stop log' to stop "
              "storing commands.");
    console.Run("one two");
    EXPECT_EQ(Read("kconsole_log.txt"), "one two\n");  // written at once
    Write("s.txt", "three\n");
    console.Run("k execute s s.txt");
    console.Run("k stop log");
    EXPECT_EQ(console.history.back(), "} No more commands are being written in the log file.");
    console.Run("k stop log");  // nothing open: nothing happens
    EXPECT_EQ(console.history.back(), "k stop log");
    // The script's line stands for the line that ran it.
    EXPECT_EQ(Read("kconsole_log.txt"), "one two\nthree\n");

    received.clear();
    console.Run("k execute");
    EXPECT_EQ(received, (lines{"2:one", "2:two", "2:three"}));
}

// A start-up script that opens the log, replayed: every line runs once.
// Scripts within scripts, and lines that fail to run one, are logged by
// the lines they ran.
TEST_F(ConsoleScripts, AReplayedLogRunsEveryLineOnce) {
    Write("inner.txt", "two\n");
    Write("startup.txt", "k log\none\nk execute inner.txt\nk execute missing.txt\n");
    console.Run("k execute startup.txt");
    console.Run("three");
    console.Run("k stop log");
    EXPECT_EQ(Read("kconsole_log.txt"), "one\ntwo\nthree\n");

    received.clear();
    console.Run("k execute");
    EXPECT_EQ(received, (lines{"2:one", "2:two", "2:three"}));
}

TEST_F(ConsoleScripts, ANewLogClosesTheOldAndTheOpenLogIsNoScript) {
    console.Run("k log first.txt");
    console.Run("a");
    console.Run("k log second.txt");
    EXPECT_EQ(console.history[console.history.size() - 2],
              "} No more commands are being written in the log file.");
    console.Run("b");
    console.Run("k execute second.txt");
    EXPECT_NE(console.history.back().find("cannot run as a script"), std::string::npos);
    console.history.clear();
    console.Run("k log no/such/dir.txt");  // a failed open says so
    EXPECT_EQ(console.history,
              (lines{"k log no/such/dir.txt", "} No more commands are being written in the log file.",
                     "} Unable to open the log file 'no/such/dir.txt' (No such file or directory) : no commands "
                     "are being written in a log."}));
    EXPECT_EQ(console.logging, 0);
    EXPECT_EQ(Read("first.txt"), "a\n");
    EXPECT_EQ(Read("second.txt"), "b\n");  // a refused script line is not logged either
}

// A log on a full disk (here /dev/full, whose writes fail as a full disk's
// do) is not reported as written: the first line it cannot take closes it
// with a reply that says why.
TEST_F(ConsoleScripts, ALogThatCannotBeWrittenSaysSoAndCloses) {
    console.Run("k log /dev/full");
    ASSERT_EQ(console.logging, 1);
    console.history.clear();
    console.Run("one two");
    EXPECT_EQ(console.history,
              (lines{"one two", "} The log file '/dev/full' could not be written (No space left on device) : no more "
                                "commands are being written in it."}));
    EXPECT_EQ(console.logging, 0);
    console.Run("k stop log");  // nothing open any more: no second reply
    EXPECT_EQ(console.history.back(), "k stop log");
}

}  // namespace

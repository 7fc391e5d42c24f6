/*
 * Tests kcore's configuration reading, its frame step, its item messages and the globals that
 * track the live core and its debugger. Each test runs in a fresh temporary working directory with
 * SDL's event queue started and the item factories registered. Config writes a configuration file
 * in the fixed line layout the reader expects. The tests then check the parsed values, what was
 * logged or written to standard error, and how FrameStep schedules draws, updates, polls and
 * physics jobs from the configured period and divisors. The shared inputstate and the enginecore
 * and enginedebugger globals link these checks.
 */
#include "kcore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "kcpstate.h"
#include "kfactories.h"
#include "kmother.h"
#include "recordfile.h"
#include "tempdir.h"

namespace {

// Runs the test in a temporary working directory (the error log is made
// there) with SDL's event queue available.
class KCore : public ::testing::Test {
protected:
    // The order matters: the event subsystem comes up first, then the old working directory is
    // saved, then the test moves into the temporary folder. TearDown undoes the last two steps in
    // reverse order.
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        // Empties the queue so that events pushed by an earlier test cannot reach this test's
        // polls.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        previous = buffer;
        // kcore writes k_error_log.txt into the working directory, so each test's log lands in its
        // own folder.
        ASSERT_EQ(chdir(folder.path.c_str()), 0);
        // Without the factories, MsgCreateItem and CreateItemById would have no constructors to
        // call.
        RegisterFactories();
    }
    void TearDown() override {
        // Goes back to the directory saved in SetUp so that later tests do not run inside this
        // folder.
        ASSERT_EQ(chdir(previous.c_str()), 0);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    std::string Config(const std::string& sizeline, const std::string& frameline,
                       const std::string& name = "Orvane", const std::string& flags = "1") {
        const std::string path = folder.File("kstart.kcf");
        tempdir::WriteAll(path, "header\nvalue\n7\nflag\n" + flags + "\nsize\n" + sizeline +
                                    "\nname\n" + name + "\nsecond\n" + flags +
                                    "\ntext\nextra words\nframes\n" + frameline +
                                    "\nlast\nignored\n");
        return path;
    }
    tempdir folder;
    std::string previous;
};

TEST_F(KCore, ConfigurationLinesDefaultsAndErrors) {
    struct row {
        const char* size;
        const char* frames;
        int32_t width, height, period;
        uint16_t divisors[4];
        uint16_t halfsecond;
        const char* error;  // "" when none
    };
    // halfsecondframes is 500 ms divided by the period and truncated: 20 ms gives 25, and 16 ms
    // gives 31. A bad size line falls back to 800x600 on its own. A bad frame value falls back per
    // field: in "0;3;0;4;abc" the 3 and 4 are kept and the rest take the defaults 20, 1 and 25. A
    // line with too few values takes every default.
    const row rows[] = {
        {"1024;768", "20;1;1;2;25", 1024, 768, 20, {1, 1, 2, 25}, 25, ""},
        {"1024", "16;2;1;1;60", 800, 600, 16, {2, 1, 1, 60}, 31,
         "Unable to read main window size - size set to default = (800,600)"},
        {"1024;768;5", "16;2;1;1", 1024, 768, 20, {1, 1, 2, 25}, 25,
         "Unable to read frame values : set to default"},
        {"640;480", "0;3;0;4;abc", 640, 480, 20, {3, 1, 4, 25}, 25,
         "Unable to read frame values : set to default"},
        {"640;480", "-5;70000;1;1;1", 640, 480, 20, {1, 1, 1, 1}, 25,
         "Unable to read frame values : set to default"},
    };
    for (const row& r : rows) {
        // lasterror is a global, so it is cleared for each row before the expected message is
        // compared.
        lasterror = "";
        kcore core;
        ASSERT_TRUE(core.ReadConfiguration(kstring(Config(r.size, r.frames).c_str())));
        EXPECT_EQ(core.config.windowwidth, r.width) << r.size;
        EXPECT_EQ(core.config.windowheight, r.height) << r.size;
        EXPECT_EQ(core.config.frameperiod, r.period) << r.frames;
        EXPECT_EQ(core.config.drawdivisor, r.divisors[0]) << r.frames;
        EXPECT_EQ(core.config.jobdivisor, r.divisors[1]) << r.frames;
        EXPECT_EQ(core.config.polldivisor, r.divisors[2]) << r.frames;
        EXPECT_EQ(core.config.updatedivisor, r.divisors[3]) << r.frames;
        EXPECT_EQ(halfsecondframes, r.halfsecond) << r.frames;
        EXPECT_STREQ(lasterror.c_str(), r.error) << r.size << " / " << r.frames;
        EXPECT_EQ(core.config.firstvalue, 7);
        EXPECT_STREQ(core.config.extratext.c_str(), "extra words");
        // Only the first read of a kcore succeeds: the second returns false and keeps the values
        // read before.
        EXPECT_FALSE(core.ReadConfiguration(kstring(Config("1;1", "1;1;1;1;1").c_str())));
        EXPECT_EQ(core.config.windowwidth, r.width) << "a second read changes nothing";
    }
    EXPECT_TRUE(std::filesystem::exists(folder.File("k_error_log.txt")));
    // Configuration errors go to lasterror, not to the error log, which stays empty even though it
    // was created.
    EXPECT_EQ(tempdir::ReadAll(folder.File("k_error_log.txt")), "");
}

TEST_F(KCore, NamesAndFlags) {
    struct row {
        const char* name;
        const char* flags;  // the value of both flag lines
        const char* expectedname;
        uint8_t first, second;
    };
    // An empty name becomes "kengine_program". The two flag lines read "yes" differently: the
    // first flag takes it as 1 and the second as 0.
    const row rows[] = {
        {"", "1", "kengine_program", 1, 1},
        {"Sim", "0", "Sim", 0, 0},
        {"Sim", "yes", "Sim", 1, 0},
    };
    for (const row& r : rows) {
        kcore core;
        ASSERT_TRUE(core.ReadConfiguration(kstring(Config("1;1", "20;1;1;2;25", r.name, r.flags).c_str())));
        EXPECT_STREQ(core.config.programname.c_str(), r.expectedname);
        EXPECT_EQ(core.config.firstflag, r.first) << r.flags;
        EXPECT_EQ(core.config.secondflag, r.second) << r.flags;
    }
}

TEST_F(KCore, AMissingConfigurationQuitsWithItsError) {
    for (const char* path : {"", "no-such-file.kcf"}) {
        kcore core;
        testing::internal::CaptureStderr();
        // An empty path and a missing file both give the same message, on standard error and in
        // lasterror.
        EXPECT_FALSE(core.ReadConfiguration(kstring(path)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to open configuration file\n");
        EXPECT_STREQ(lasterror.c_str(), "Unable to open configuration file");
        // A core with no configuration asks to quit on its first frame step and has opened no
        // window.
        EXPECT_EQ(core.FrameStep(), -1);
        EXPECT_FALSE(core.window);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("no-such-file.kcf")));
}

// A damaged configuration runs on the defaults, and standard error names
// each value that was not read: its file and line, what stood there, and
// what is used instead.
TEST_F(KCore, ADamagedConfigurationSaysWhichValuesItReplaced) {
    const std::string shipped = tempdir::ReadAll(ORVANE_TEST_DATA "/../../assets/kstart.kcf");
    const std::string frames = "20;1;1;2;25";
    // Every row is built by editing the shipped file, so the test stops here if that file no
    // longer holds the default frame line or the cut point.
    ASSERT_NE(shipped.find(frames), std::string::npos);
    auto withframes = [&](const std::string& line) {
        std::string text = shipped;
        return text.replace(text.find(frames), frames.size(), line);
    };
    const std::string cut = "1024;768\nprogram name\n";
    ASSERT_NE(shipped.find(cut), std::string::npos);
    const std::string size = "1024;768";
    // Puts non-text bytes into both the frame line and the size line, so that each field has to be
    // rejected and reported on its own.
    std::string garbled = withframes("\x7f;;\xff;2;\x01");
    garbled.replace(garbled.find(size), size.size(), "\x93\x01;\"big\"");

    const std::string defaultframes = "using period 20 ms and divisors 1;1;2;25 instead";
    struct row {
        const char* name;
        std::string content;
        int32_t width, height, period;
        uint16_t divisors[4];
        std::vector<std::string> notes;  // after "PATH line "
    };
    // Each note follows "PATH line N: " and names the field, the text found there, the rule it
    // broke and the value used instead. In a short file, each missing line is reported with the
    // file's line count. A bad period is replaced alone: "600000;3;1;1;1" keeps the divisors 3, 1,
    // 1, 1.
    const std::vector<row> rows = {
        {"empty", "", 800, 600, 20, {1, 1, 2, 25},
         {"7: no window size (the file is empty): using 800 x 600 instead",
          "9: no program name (the file is empty): using \"kengine_program\" instead",
          "15: no frame values (the file is empty): " + defaultframes}},
        {"half a file", shipped.substr(0, shipped.find(cut) + cut.size()), 1024, 768, 20, {1, 1, 2, 25},
         {"9: no program name (the file has only 8 lines): using \"kengine_program\" instead",
          "15: no frame values (the file has only 8 lines): " + defaultframes}},
        {"one line", "Orvane", 800, 600, 20, {1, 1, 2, 25},
         {"7: no window size (the file has only 1 line): using 800 x 600 instead",
          "9: no program name (the file has only 1 line): using \"kengine_program\" instead",
          "15: no frame values (the file has only 1 line): " + defaultframes}},
        {"bytes of no text", garbled, 800, 600, 20, {1, 1, 2, 25},
         {"7: window width \"\\x93\\x01\" was not read (a whole number of pixels, at least 1): using 800 instead",
          "7: window height \"\\x22big\\x22\" was not read (a whole number of pixels, at least 1): using 600 instead",
          "15: frame period \"\\x7f\" was not read (a whole number of milliseconds from 1 to 1000): using 20 ms "
          "instead",
          "15: draw divisor \"\" was not read (a whole number from 1 to 65535): using 1 instead",
          "15: physics divisor \"\\xff\" was not read (a whole number from 1 to 65535): using 1 instead",
          "15: update divisor \"\\x01\" was not read (a whole number from 1 to 65535): using 25 instead"}},
        {"zero period", withframes("0;1;1;2;25"), 1024, 768, 20, {1, 1, 2, 25},
         {"15: frame period \"0\" was not read (a whole number of milliseconds from 1 to 1000): using 20 ms instead"}},
        {"a period that leaves the window deaf", withframes("600000;3;1;1;1"), 1024, 768, 20, {3, 1, 1, 1},
         {"15: frame period \"600000\" was not read (a whole number of milliseconds from 1 to 1000): using 20 ms "
          "instead"}},
        {"too few frame values", withframes("16;2"), 1024, 768, 20, {1, 1, 2, 25},
         {"15: frame values \"16;2\" was not read (a period and four divisors separated by ';'): " + defaultframes}},
        {"a window of no size", shipped.substr(0, shipped.find(size)) + "0;-5" +
                                    shipped.substr(shipped.find(size) + size.size()),
         800, 600, 20, {1, 1, 2, 25},
         {"7: window width \"0\" was not read (a whole number of pixels, at least 1): using 800 instead",
          "7: window height \"-5\" was not read (a whole number of pixels, at least 1): using 600 instead"}},
        {"the shipped file", shipped, 1024, 768, 20, {1, 1, 2, 25}, {}},
    };
    const std::string path = folder.File("kstart.kcf");
    for (const row& r : rows) {
        tempdir::WriteAll(path, r.content);
        kcore core;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(core.ReadConfiguration(kstring(path.c_str()))) << r.name;
        const std::string said = testing::internal::GetCapturedStderr();
        std::string expected;
        // Builds the exact standard-error text in row order, so an extra, missing or reordered
        // note fails the comparison.
        for (const std::string& note : r.notes) expected += path + " line " + note + "\n";
        EXPECT_EQ(said, expected) << r.name;
        EXPECT_EQ(core.config.windowwidth, r.width) << r.name;
        EXPECT_EQ(core.config.windowheight, r.height) << r.name;
        EXPECT_EQ(core.config.frameperiod, r.period) << r.name;
        EXPECT_EQ(core.config.drawdivisor, r.divisors[0]) << r.name;
        EXPECT_EQ(core.config.jobdivisor, r.divisors[1]) << r.name;
        EXPECT_EQ(core.config.polldivisor, r.divisors[2]) << r.name;
        EXPECT_EQ(core.config.updatedivisor, r.divisors[3]) << r.name;
        // The frame step paces with the period kept, and divides by no zero.
        const int32_t wait = core.FrameStep();
        EXPECT_GE(wait, 0) << r.name;
        EXPECT_LE(wait, r.period) << r.name;
    }
}

// Counts what the frame step does to a top-level child.
class counter : public kitem {
public:
    explicit counter(uint32_t itemid = 0x0A) : kitem(itemid) {}
    void Draw(uint8_t) override { draws.push_back(frame); }
    void Update() override { updates.push_back(frame); }
    void PhysicsTick() override { physics++; }
    void OnInput(const SDL_Event&, kcpstate&) override { inputs.push_back(frame); }
    uint32_t frame = 0;
    std::vector<uint32_t> draws, updates, inputs;
    // Physics ticks run as jobs on the core's pool, off the test thread, so the count is atomic
    // and is read only after WaitAllDone.
    std::atomic<int> physics{0};
};

TEST_F(KCore, FrameScheduleFollowsTheDivisors) {
    struct row {
        const char* frames;
        std::vector<uint32_t> draws, updates, polls;
    };
    // A task runs on the frames whose counter its divisor divides. In row one the update divisor
    // 25 allows only frame 0 and the poll divisor 2 gives frames 0, 2 and 4. Row two draws on 0,
    // 2, 4, updates on 0 and 3, and polls every frame.
    const row rows[] = {
        {"1;1;1;2;25", {0, 1, 2, 3, 4, 5}, {0}, {0, 2, 4}},
        {"1;2;1;1;3", {0, 2, 4}, {0, 3}, {0, 1, 2, 3, 4, 5}},
    };
    for (const row& r : rows) {
        kcore core;
        ASSERT_TRUE(core.ReadConfiguration(kstring(Config("1;1", r.frames).c_str())));
        auto* item = new counter();
        core.Adopt(item);
        // Subscribes the item as an input listener of the global inputstate, which the frame step
        // polls.
        inputstate.Post(0x40, item, nullptr);
        for (uint32_t f = 0; f < 6; f++) {
            item->frame = f;
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            // One key event per frame: a poll delivers every event queued since the last poll,
            // each tagged with the current frame.
            SDL_PushEvent(&e);
            const int32_t sleep = core.FrameStep();
            EXPECT_GE(sleep, 0);
            EXPECT_LE(sleep, 1);
        }
        EXPECT_EQ(core.framecounter, 6u);
        EXPECT_EQ(item->draws, r.draws) << r.frames;
        EXPECT_EQ(item->updates, r.updates) << r.frames;
        EXPECT_EQ(item->inputs.size() > 0 ? item->inputs.front() : 99u, 0u);
        std::vector<uint32_t> polled = item->inputs;
        // With polls every second frame, the poll on frame 2 delivers two events, so inputs reads
        // 0, 2, 2, 4, 4. Dropping adjacent repeats leaves the polling frames 0, 2 and 4.
        polled.erase(std::unique(polled.begin(), polled.end()), polled.end());
        EXPECT_EQ(polled, r.polls) << r.frames;
        // Lets every physics job finish before the count is read and before the core and its item
        // go.
        core.pool.WaitAllDone(10000);
        EXPECT_EQ(item->physics.load(), 6) << "one physics job per frame";
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

// A top-level child whose pictures cannot have the memory they need while
// `refused` is set (as the live picture of a run that holds nearly all of it).
class refuseddrawing : public kitem {
public:
    refuseddrawing() : kitem(0x0B) {}
    void Draw(uint8_t) override {
        // Raises the same out-of-memory failure that a picture allocation would, from inside the
        // frame's draw.
        if (refused) throw std::bad_alloc();
        draws++;
    }
    bool refused = false;
    int draws = 0;
};

// Such a frame is left undrawn and the program goes on: updates keep their
// schedule, and the frame is named once for each stretch of refusals.
TEST_F(KCore, AFrameWhosePicturesCannotHaveMemoryIsLeftUndrawnAndNamedOnce) {
    kcore core;
    ASSERT_TRUE(core.ReadConfiguration(kstring(Config("1;1", "1;1;1;1;1").c_str())));
    auto* hungry = new refuseddrawing();
    core.Adopt(hungry);
    auto* other = new counter();
    core.Adopt(other);
    testing::internal::CaptureStderr();
    // The refusals form two stretches, frames 0 to 2 and frames 4 to 5, so the warning is expected
    // twice. Only frame 3 draws.
    const bool refusals[] = {true, true, true, false, true, true};
    for (uint32_t f = 0; f < 6; f++) {
        hungry->refused = refusals[f];
        other->frame = f;
        EXPECT_GE(core.FrameStep(), 0) << "frame " << f;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line =
        "Not enough memory to draw the window : its pictures stand still until memory allows, the program goes on\n";
    EXPECT_EQ(said, line + line);
    EXPECT_EQ(hungry->draws, 1);
    EXPECT_EQ(other->updates, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(core.framecounter, 6u);
    core.pool.WaitAllDone(10000);
}

TEST_F(KCore, PauseResumeAndQuit) {
    kcore core;
    ASSERT_TRUE(core.ReadConfiguration(kstring(Config("1;1", "30;1;1;1;1").c_str())));
    core.FrameStep();
    // A paused frame step returns close to the whole 30 ms period as its wait and does not advance
    // framecounter.
    core.Post(MsgPause, nullptr, nullptr);
    const int32_t rest = core.FrameStep();
    EXPECT_GE(rest, 25);
    EXPECT_LE(rest, 30);
    EXPECT_EQ(core.framecounter, 1u);
    core.Post(MsgResume, nullptr, nullptr);
    core.FrameStep();
    EXPECT_EQ(core.framecounter, 2u);

    // quit is atomic and is set from another thread. The next frame step returns -1 and stops the
    // pool from the main thread.
    std::thread([&] { core.quit.store(1); }).join();  // quit from another thread
    EXPECT_EQ(core.FrameStep(), -1);
    EXPECT_FALSE(core.pool.IsRunning()) << "the main thread stops the pool";
    // Clears the flag so that the -1 below can come only from MsgQuit.
    core.quit.store(0);
    core.Post(MsgQuit, nullptr, nullptr);
    EXPECT_EQ(core.FrameStep(), -1);
}

TEST_F(KCore, ItemMessagesCreateActivateAndCloseTopLevelItems) {
    kcore core;
    struct asker : kitem {
        std::vector<std::pair<uint32_t, void*>> notes;
        void Notify(uint32_t m, kitem*, void* p) override { notes.push_back({m, p}); }
    } sender;
    // The core builds the item through the factories, adopts it as a top-level child and notifies
    // the sender with MsgCreated and the new item.
    core.Post(MsgCreateItem, &sender, new uint32_t(0x1004));
    ASSERT_EQ(core.children.size(), 1u);
    auto* mother = dynamic_cast<kmother*>(core.children[0]);
    ASSERT_NE(mother, nullptr);
    ASSERT_EQ(sender.notes.size(), 1u);
    EXPECT_EQ(sender.notes[0].first, MsgCreated);
    EXPECT_EQ(sender.notes[0].second, mother);
    core.Post(MsgCreateItem, &sender, new uint32_t(0x1004));  // exists: nothing
    core.Post(MsgCreateItem, &sender, new uint32_t(0x1048));  // no factory: nothing
    // Creation is refused for an id that is already present, for an id with no factory, and for a
    // second core.
    core.Post(MsgCreateItem, &sender, new uint32_t(0x2005));  // a second kcore: refused
    EXPECT_EQ(core.children.size(), 1u);

    core.Post(MsgActivateItem, nullptr, new uint32_t(0x1004));
    EXPECT_TRUE(mother->IsActive());
    // Activating a top-level item subscribes it to the global inputstate with mask 7. Deactivating
    // clears the mask to 0.
    EXPECT_EQ(inputstate.ListenerMask(mother), 7u) << "the mother's words reach the input state";
    core.Post(MsgDeactivateItem, nullptr, new uint32_t(0x1004));
    EXPECT_FALSE(mother->IsActive());
    EXPECT_EQ(inputstate.ListenerMask(mother), 0u);
    // Neither closing nor MsgDestroy removes the child: the child count stays at one.
    core.Post(MsgCloseItem, nullptr, new uint32_t(0x1004));
    core.Post(MsgDestroy, mother, nullptr);  // ignored by the kcore
    EXPECT_EQ(core.children.size(), 1u);
}

TEST_F(KCore, GlobalsFollowTheirObjects) {
    {
        kcore core;
        EXPECT_EQ(enginecore, &core);
        ASSERT_NE(enginedebugger, nullptr);
        ASSERT_TRUE(core.ReadConfiguration(kstring(Config("1;1", "20;1;1;2;25").c_str())));
        LogError(kstring("first"));
        LogError(kstring("second"));
        // CreateItemById returns null for this id while a kcore exists, and builds one once the
        // first core is gone.
        kitem* factorycore = CreateItemById(0x85);
        EXPECT_EQ(factorycore, nullptr) << "one kcore at a time";
    }
    EXPECT_EQ(enginecore, nullptr);
    EXPECT_EQ(enginedebugger, nullptr);
    EXPECT_EQ(tempdir::ReadAll(folder.File("k_error_log.txt")), "first\nsecond\n");
    kitem* made = CreateItemById(0x85);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, 0x85u);
    delete made;
}

TEST_F(KCore, StoreAndReadTopLevelItems) {
    recordfile file;
    {
        kcore core;
        core.Adopt(new krecitem(0x103));
        core.Adopt(new kitem(0x200));
        // Store returns the byte count, 26 for these two children.
        EXPECT_EQ(file.Store(core, kstoreflags::Binary), 2 + 20 + 4);
    }
    kcore core;
    core.Adopt(new kitem(0x999));
    kstream in;
    ASSERT_TRUE(file.OpenWith(in, file.Bytes()));
    // Reading with -1 consumes the same 26 bytes and leaves exactly the two stored children, the
    // first with id 0x103, both parented to this core.
    EXPECT_EQ(core.Read(in, -1, kstoreflags::Binary), 26);
    ASSERT_EQ(core.children.size(), 2u);
    EXPECT_EQ(core.children[0]->id, 0x103u);
    EXPECT_EQ(core.children[1]->parent, &core);
}

}  // namespace

namespace {

TEST_F(KCore, TheShippedConfigurationReadsWithoutErrors) {
    lasterror = "";
    kcore core;
    ASSERT_TRUE(core.ReadConfiguration(kstring(ORVANE_TEST_DATA "/../../assets/kstart.kcf")));
    EXPECT_STREQ(lasterror.c_str(), "");
    EXPECT_STREQ(core.config.programname.c_str(), "Orvane");
    EXPECT_EQ(core.config.windowwidth, 1024);
    EXPECT_EQ(core.config.windowheight, 768);
    EXPECT_EQ(core.config.frameperiod, 20);
    EXPECT_EQ(core.config.updatedivisor, 25);
}

}  // namespace

namespace {

// Both a quit event and an Escape key-down sent to the debugger set quit and stop the pool. The
// scancode is set on both events, but the quit event does not depend on it.
TEST_F(KCore, DebuggerQuitsOnQuitEventOrEscapeAndSwapMovesActivation) {
    for (uint32_t type : {uint32_t(SDL_QUIT), uint32_t(SDL_KEYDOWN)}) {
        kcore core;
        ASSERT_TRUE(core.ReadConfiguration(kstring(Config("1;1", "20;1;1;2;25").c_str())));
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        enginedebugger->OnInput(e, inputstate);
        EXPECT_EQ(core.quit.load(), 1);
        EXPECT_FALSE(core.pool.IsRunning());
    }

    kcore core;
    auto* shown = new kmother(0x104);
    auto* hidden = new kmother(0x204);
    core.Adopt(shown);
    core.Adopt(hidden);
    shown->Activate();
    // The swap message deactivates the sender and activates the top-level item named by the id it
    // carries.
    core.Post(MsgSwapItem, shown, new uint32_t(0x204));
    EXPECT_FALSE(shown->IsActive());
    EXPECT_TRUE(hidden->IsActive());
    hidden->Deactivate();
}

}  // namespace

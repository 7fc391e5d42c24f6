#include "kcore.h"

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_ttf.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "kcpstate.h"
#include "kfactories.h"
#include "kguiquadimg.h"
#include "kshader.h"
#include "kwindow.h"
#include "outofmemory.h"
#include "valueio.h"

kcore* enginecore = nullptr;
kdebugger* enginedebugger = nullptr;
kstring lasterror;
uint16_t halfsecondframes = 500 / kconfig::kDefaultPeriod;

namespace {

constexpr uint32_t kLineLimit = 50000;
constexpr uint32_t kSubscribeCore = 0x140;
constexpr uint32_t kInputStateBits = 0x40 | 0x80 | 0x100 | 0x200 | 0x4000 | 0x8000;
constexpr int kScanEscape = 41;

const char* const kNoConfiguration = "Unable to open configuration file";
const char* const kBadWindowSize =
    "Unable to read main window size - size set to default = (800,600)";
const char* const kBadFrameValues = "Unable to read frame values : set to default";

void SetError(const char* text) { lasterror = text; }

kstring NextLine(FILE* file) {
    kstring line;
    line.ReadFileLine(file, kLineLimit);
    line.StripNewline();
    while (line.length > 0 && line.data[line.length - 1] == '\r')
        line = kstring::Substring(line, 0, line.length - 1);
    return line;
}

// Reads the configuration's lines and keeps a note of every value that
// could not be read: its line, what was found and what is used instead.
class configreader {
public:
    configreader(FILE* file, std::vector<std::string>* notes) : file(file), notes(notes) {}

    kstring Line() {
        kstring line = NextLine(file);
        lineno++;
        // An empty line before the end of the file is still a line.
        present = line.length > 0 || !std::feof(file);
        if (present) lastline = lineno;
        return line;
    }
    // Skips the label line and returns the value line.
    kstring Value() {
        Line();
        return Line();
    }
    // Notes the value line as missing when the file ended before it: true.
    bool Missing(const char* what, const std::string& instead) {
        if (present) return false;
        const std::string where =
            lastline == 0 ? std::string("the file is empty")
                          : "the file has only " + std::to_string(lastline) + (lastline == 1 ? " line" : " lines");
        Note("no " + std::string(what) + " (" + where + ")", instead);
        return true;
    }
    // Notes a value that was found but cannot be used.
    void Refused(const char* what, const kstring& found, const char* expected, const std::string& instead) {
        Note(std::string(what) + " " + Quoted(found) + " was not read (" + expected + ")", instead);
    }

private:
    void Note(const std::string& text, const std::string& instead) {
        if (notes) notes->push_back("line " + std::to_string(lineno) + ": " + text + ": using " + instead + " instead");
    }
    // The text as found, with the bytes that are not printable ASCII shown
    // as \xNN (a damaged file holds anything) and a long text cut.
    static std::string Quoted(const kstring& text) {
        constexpr uint32_t kShown = 40;
        std::string out = "\"";
        for (uint32_t i = 0; i < text.length && i < kShown; i++) {
            const unsigned char c = static_cast<unsigned char>(text.data[i]);
            if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
                out += static_cast<char>(c);
            } else {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%02x", c);
                out += code;
            }
        }
        out += text.length > kShown ? "\"..." : "\"";
        return out;
    }

    FILE* file;
    std::vector<std::string>* notes;
    int lineno = 0;
    int lastline = 0;
    bool present = true;
};

bool ScanInt(const kstring& text, int32_t& value) {
    int scanned = 0;
    if (std::sscanf(text.c_str(), "%d", &scanned) != 1) return false;
    value = scanned;
    return true;
}

// A frame divisor: a 16-bit unsigned decimal of at least 1.
bool ScanDivisor(const kstring& text, uint16_t& value) {
    unsigned long scanned = 0;
    char* end = nullptr;
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t') start++;
    if (*start < '0' || *start > '9') return false;
    scanned = std::strtoul(start, &end, 10);
    if (end == start || scanned < 1 || scanned > 0xffff) return false;
    value = static_cast<uint16_t>(scanned);
    return true;
}

// A window side: a whole number of pixels, at least 1 (a window without
// width or height shows nothing and the console beside it has no room).
void ReadWindowSide(configreader& in, const kstring& field, const char* what, int32_t fallback, int32_t& side) {
    int32_t value = 0;
    if (ScanInt(field, value) && value >= 1) {
        side = value;
        return;
    }
    side = fallback;
    in.Refused(what, field, "a whole number of pixels, at least 1", std::to_string(fallback));
}

void ParseWindowSize(configreader& in, kconfig& config) {
    const kstring line = in.Value();
    const std::vector<kstring> fields = kstring::Split(line, kstring(";"));
    if (fields.size() < 2) {
        config.windowwidth = kconfig::kDefaultWidth;
        config.windowheight = kconfig::kDefaultHeight;
        SetError(kBadWindowSize);
        const std::string instead =
            std::to_string(kconfig::kDefaultWidth) + " x " + std::to_string(kconfig::kDefaultHeight);
        if (!in.Missing("window size", instead)) in.Refused("window size", line, "width;height", instead);
        return;
    }
    ReadWindowSide(in, fields[0], "window width", kconfig::kDefaultWidth, config.windowwidth);
    ReadWindowSide(in, fields[1], "window height", kconfig::kDefaultHeight, config.windowheight);
}

void ParseFrameValues(configreader& in, kconfig& config) {
    const kstring line = in.Value();
    const std::vector<kstring> fields = kstring::Split(line, kstring(";"));
    config.frameperiod = kconfig::kDefaultPeriod;
    uint16_t* divisors[4] = {&config.drawdivisor, &config.jobdivisor, &config.polldivisor,
                             &config.updatedivisor};
    for (int i = 0; i < 4; i++) *divisors[i] = kconfig::kDefaultDivisors[i];
    if (fields.size() < 5) {
        SetError(kBadFrameValues);
        std::string instead = "period " + std::to_string(kconfig::kDefaultPeriod) + " ms and divisors ";
        for (int i = 0; i < 4; i++) {
            if (i > 0) instead += ";";
            instead += std::to_string(kconfig::kDefaultDivisors[i]);
        }
        if (!in.Missing("frame values", instead))
            in.Refused("frame values", line, "a period and four divisors separated by ';'", instead);
        return;
    }
    // A period or divisor that is no number or below 1 cannot pace or divide
    // frames, and a period of more than a second leaves the window deaf for
    // that long: that field keeps its default and the error is recorded.
    int32_t period = 0;
    if (ScanInt(fields[0], period) && period >= 1 && period <= kconfig::kMaxPeriod) {
        config.frameperiod = period;
    } else {
        SetError(kBadFrameValues);
        in.Refused("frame period", fields[0], "a whole number of milliseconds from 1 to 1000",
                   std::to_string(kconfig::kDefaultPeriod) + " ms");
    }
    static const char* const names[4] = {"draw divisor", "physics divisor", "input divisor", "update divisor"};
    for (int i = 0; i < 4; i++) {
        if (ScanDivisor(fields[i + 1], *divisors[i])) continue;
        SetError(kBadFrameValues);
        in.Refused(names[i], fields[i + 1], "a whole number from 1 to 65535",
                   std::to_string(kconfig::kDefaultDivisors[i]));
    }
}

// The configuration's path as the user can find it: a relative path is
// relative to the program's folder, which the user may not be in.
std::string ShownPath(const kstring& path) {
    if (path.length > 0 && path.data[0] == '/') return path.c_str();
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path.c_str();
    return std::string(cwd) + "/" + path.c_str();
}

void RunPhysicsJob(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    static_cast<kitem*>(data)->PhysicsTick();
}

}  // namespace

void ParseConfigurationFile(FILE* file, kconfig& config, std::vector<std::string>* notes) {
    configreader in(file, notes);
    in.Line();  // header
    ScanInt(in.Value(), config.firstvalue);
    const kstring first = in.Value();
    config.firstflag = !(first.length > 0 && first.data[0] == '0');
    ParseWindowSize(in, config);
    config.programname = in.Value();
    if (config.programname.empty()) {
        config.programname = "kengine_program";
        in.Missing("program name", "\"kengine_program\"");
    }
    const kstring second = in.Value();
    config.secondflag = second.length > 0 && second.data[0] == '1';
    config.extratext = in.Value();
    ParseFrameValues(in, config);
    in.Value();  // read and ignored
}

// ---- kdebugger ---------------------------------------------------------------

kdebugger::~kdebugger() {
    if (enginedebugger == this) NameOutOfMemoryIn(-1);
    log.Close();
    if (enginedebugger == this) enginedebugger = nullptr;
}

void kdebugger::OnInput(const SDL_Event& event, kcpstate&) {
    const bool escape = event.type == SDL_KEYDOWN && event.key.keysym.scancode == kScanEscape;
    if ((event.type == SDL_QUIT || escape) && enginecore) enginecore->Quit();
    if (enginecore && enginecore->quit.load() && event.type != SDL_MOUSEMOTION && parent)
        parent->ReleaseChild(this, false);
}

// ---- engine start -------------------------------------------------------------

bool EnterProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    // The folder is the text before the last separator, searched from the
    // end down to the second character.
    ssize_t cut = 0;
    for (ssize_t i = n - 1; i >= 1; i--) {
        if (path[i] == '/' || path[i] == '\\') {
            cut = i;
            break;
        }
    }
    path[cut] = '\0';
    char cwd[4096];
    const char* current = getcwd(cwd, sizeof(cwd));
    if (cut > 0 && (current == nullptr || std::string_view(current) != std::string_view(path))) {
        if (chdir(path) != 0) {
            // Ignored: the engine goes on in the folder it was started in.
        }
    }
    return true;
}

void LogError(const kstring& text) {
    if (&text != &lasterror) lasterror = text;
    if (enginedebugger && enginedebugger->log.IsOpen()) {
        lasterror.Store(enginedebugger->log, kstoreflags::Text);
        enginedebugger->log.Flush();
    }
}

kcore* StartEngine(const kstring& configpath) {
    if (!EnterProgramFolder()) lasterror = "Not able to set working directory. The engine is now likely to crash";
    // The click that brings the window to the front also reaches what it
    // clicks. SDL drops it otherwise, and the greeting's "Click under this
    // text" would leave the input box without the keyboard focus.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Video (with events) only: nothing here plays sound, and the audio
    // client's start-up needs a file-backed memory pool of 64 MiB, which a
    // file-size limit refuses.
    SDL_Init(SDL_INIT_VIDEO);
    TTF_Init();
    RegisterFactories();
    kcore* core = new kcore(0);
    enginecore = core;
    core->ownssdl = 1;
    if (core->ReadConfiguration(configpath) && !core->OpenWindow()) {
        std::fprintf(stderr, "%s\n", lasterror.c_str());
        core->Quit();
    }
    core->paused.store(0);
    return core;
}

// ---- kcore --------------------------------------------------------------------

kcore::kcore(uint32_t itemid) : krecitem(itemid) {
    if (enginecore == nullptr) enginecore = this;
    if (enginedebugger == nullptr) enginedebugger = new kdebugger();
    enginedebugger->AddRef();
    guiskin = new kGUIquadimg();
    guiskin->AddRef();
}

kcore::~kcore() {
    // The pool first: no physics job may run on an item deleted below.
    pool.Shutdown();
    inputstate.Post(0x80, this, nullptr);
    inputstate.Post(0x200, this, nullptr);
    DeleteTopLevelChildren();
    if (guiskin) guiskin->Release();
    guiskin = nullptr;
    if (enginedebugger) enginedebugger->Release();
    window.reset();
    if (ownssdl) {
        TTF_Quit();
        SDL_Quit();
    }
    if (enginecore == this) enginecore = nullptr;
}

void kcore::DeleteTopLevelChildren() {
    kitemlist held = std::move(children);
    children.clear();
    // The root loses its parent first, so nothing it does while dying
    // reaches this kcore.
    for (kitem* child : held) child->parent = nullptr;
    for (kitem* child : held) delete child;
}

void kcore::Quit() {
    pool.Shutdown();
    quit.store(1);
}

bool kcore::ReadConfiguration(const kstring& path) {
    if (initialised) return false;
    // Opened for update, as the engine always has: the file must exist and
    // be writable. Looked up first so that nothing is created.
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r+");
    if (file == nullptr) {
        SetError(kNoConfiguration);
        std::fprintf(stderr, "%s\n", kNoConfiguration);
        Quit();
        return false;
    }
    std::vector<std::string> notes;
    ParseConfigurationFile(file, config, &notes);
    std::fclose(file);
    // The program goes on with the defaults; the user learns which values
    // of which file were not read.
    const std::string shown = ShownPath(path);
    for (const std::string& note : notes) std::fprintf(stderr, "%s %s\n", shown.c_str(), note.c_str());
    halfsecondframes = static_cast<uint16_t>(500 / config.frameperiod);
    if (enginedebugger && !enginedebugger->log.IsOpen() &&
        enginedebugger->log.Open(0x9A, kstring("k_error_log.txt")) && enginedebugger->log.file)
        NameOutOfMemoryIn(fileno(enginedebugger->log.file));
    timeval now{};
    gettimeofday(&now, nullptr);
    std::srand(static_cast<unsigned>(now.tv_sec ^ now.tv_usec));
    initialised = 1;
    inputstate.Post(kSubscribeCore, this, nullptr);
    pool.Configure(1, 1);
    return true;
}

bool kcore::OpenWindow() {
    window = std::make_unique<kwindow>();
    if (!window->Create(config.programname.c_str(), config.windowwidth, config.windowheight)) {
        LogError(window->lasterror);
        return false;
    }
    if (EngineHooks().setupgl) EngineHooks().setupgl();
    if (window->HasContext()) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }
    return true;
}

int32_t kcore::FrameStep() {
    const uint32_t t0 = SDL_GetTicks();
    if (quit.load()) {
        // quit may come from another thread; the pool stops here, on the
        // main thread.
        pool.Shutdown();
        return kQuitStep;
    }
    const int32_t period = config.frameperiod;
    auto rest = [&]() -> int32_t {
        const uint32_t elapsed = SDL_GetTicks() - t0;
        return elapsed < static_cast<uint32_t>(period) ? static_cast<int32_t>(period - elapsed) : 0;
    };
    if (paused.load()) return rest();

    const uint32_t n = framecounter;
    const bool draw = n % config.drawdivisor == 0;
    if (draw) DrawPass();
    if (n % config.jobdivisor == 0) {
        pool.WaitAllDone(kPhysicsWaitMs);
        QueuePhysicsJobs();
    }
    if (n % config.polldivisor == 0) inputstate.PollEvents();
    if (n % config.updatedivisor == 0) EachChild([](kitem* c) { c->Update(); });
    if (draw && window && window->HasContext()) {
        glFinish();
        SDL_GL_SwapWindow(window->sdlwindow);
    }
    framecounter++;
    return rest();
}

void kcore::DrawPass() {
    if (window && window->HasContext()) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A picture that cannot have the memory for its pixels or its texture
    // (the live view of a run that holds nearly all of it) leaves the rest
    // of the frame undrawn: the program and its run go on, and a later
    // frame draws again once memory allows. Said once for each stretch of
    // such frames.
    try {
        EachChild([](kitem* c) { c->Draw(0); });
        if (shader* current = CurrentShader()) current->Flush();
        drawingrefused = 0;
    } catch (const std::bad_alloc&) {
        if (!drawingrefused) NameDrawingRefused();
        drawingrefused = 1;
    }
}

void kcore::NameDrawingRefused() {
    static const char text[] =
        "Not enough memory to draw the window : its pictures stand still until memory allows, the program goes on";
    std::fprintf(stderr, "%s\n", text);
    try {
        LogError(kstring(text));
    } catch (const std::bad_alloc&) {
        // Standard error has it.
    }
}

void kcore::QueuePhysicsJobs() {
    // One slot: while an earlier child's job holds it, later children get no
    // physics job this frame.
    EachChild([this](kitem* c) { pool.AddJob(RunPhysicsJob, static_cast<void*>(c), nullptr); });
}

void kcore::Post(uint32_t message, kitem* sender, void* payload) {
    switch (message) {
        case MsgQuit:
            Quit();
            return;
        case MsgPause:
            paused.store(1);
            return;
        case MsgResume:
            paused.store(0);
            return;
        case MsgCreateItem:
        case MsgCloseItem:
        case MsgActivateItem:
        case MsgDeactivateItem:
        case MsgSwapItem: {
            if (payload == nullptr) return;
            const uint32_t itemid = *static_cast<uint32_t*>(payload);
            delete static_cast<uint32_t*>(payload);
            if (message == MsgCreateItem) {
                if (TopLevelChild(itemid)) return;
                kitem* made = CreateItemById(itemid);
                if (made == nullptr) return;  // no factory for its type code
                Adopt(made);
                made->Notify(MsgLoad, this, nullptr);
                if (sender) sender->Notify(MsgCreated, this, made);
            } else if (message == MsgSwapItem) {
                for (kitem* c : kitemlist(children))
                    if (c == sender && HasChild(c)) c->Notify(MsgDeactivate, this, nullptr);
                for (kitem* c : kitemlist(children))
                    if (c->id == itemid && HasChild(c)) c->Notify(MsgActivate, this, nullptr);
            } else if (kitem* target = TopLevelChild(itemid)) {
                const uint32_t down = message == MsgCloseItem      ? MsgClose
                                      : message == MsgActivateItem ? MsgActivate
                                                                   : MsgDeactivate;
                target->Notify(down, this, nullptr);
            }
            return;
        }
        default:
            break;
    }
    if (message == MsgRequestFocus ||
        (IsSubscriptionWord(message) && (message & kInputStateBits) != 0))
        inputstate.Post(message, sender, payload);
    // Everything else (MsgDestroy among it) is ignored: a top-level child is
    // not destroyed by its count.
}

int32_t kcore::Store(kstream& stream, uint8_t flags) const {
    const int64_t countat = stream.Offset();
    stream.WriteLE<uint16_t>(0);
    int64_t bytes = 0;
    uint16_t stored = 0;
    for (kitem* child : children) {
        const int32_t written = child->Store(stream, flags);
        if (written <= 0) continue;
        stored++;
        bytes += written;
    }
    const int64_t end = stream.Offset();
    stream.Seek(static_cast<uint32_t>(countat));
    stream.WriteLE<uint16_t>(stored);
    stream.Seek(static_cast<uint32_t>(end));
    return static_cast<int32_t>(bytes + 2);
}

int32_t kcore::Read(kstream& stream, int32_t available, uint8_t flags) {
    uint16_t count = 0;
    if (!valueio::ReadExact(stream, available, &count, 2)) return -1;
    int64_t used = 2;
    DeleteTopLevelChildren();
    for (uint16_t i = 0; i < count; i++) {
        uint32_t childid = 0;
        if (!valueio::ReadExact(stream, Remaining(available, used), &childid, 4)) return -1;
        used += 4;
        kitem* made = CreateItemById(childid);
        if (made == nullptr) return -1;  // unknown type code: the rest cannot be found
        made->parent = this;
        made->AddRef();
        children.push_back(made);
        const int32_t got = made->Read(stream, Remaining(available, used), flags);
        if (got < 0) return -1;
        used += got;
    }
    return static_cast<int32_t>(used);
}

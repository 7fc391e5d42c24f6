#include "kconsolelanguage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kitem.h"
#include "kstream.h"

namespace {

const kstring kSlash("/");
const kstring kNewLine("\n");

// The part of the line before its first quote (single or double).
uint32_t CommandPartEnd(const kstring& line) {
    const uint32_t dq = kstring::Find(line, kstring("\""));
    const uint32_t sq = kstring::Find(line, kstring("'"));
    return std::min(dq, sq);
}

// Whether the line is exactly `word`, starts with `word` and a blank, or
// holds " word " wholly before its first quote.
bool HasLeadingWord(const kstring& line, const char* word) {
    const kstring w(word);
    if (line == w) return true;
    if (line.length > w.length && std::equal(w.data, w.data + w.length, line.data) &&
        line.data[w.length] == ' ')
        return true;
    const uint32_t end = CommandPartEnd(line);
    const kstring padded = kstring::Concat(kstring::Concat(kstring(" "), w), kstring(" "));
    return kstring::Find(line, padded, 0, end) != kstring::npos;
}

kstring HexId(uint32_t id) {
    kstring text;
    text.Format("%X", 16, id);
    return text;
}

bool IsReplyLine(const kstring& text) { return text.length && text.data[0] == '}'; }

}  // namespace

bool IsEngineLine(const kstring& line) { return HasLeadingWord(line, "k"); }

bool OpensBlock(const kstring& line) { return HasLeadingWord(line, "mlc"); }

bool EndsBlock(const kstring& line) {
    // From the later of the last double and the last single quote on.
    uint32_t from = 0;
    for (uint32_t i = 0; i < line.length; ++i)
        if (line.data[i] == '"' || line.data[i] == '\'') from = i;
    return kstring::Find(line, kstring("end mlc"), from) != kstring::npos;
}

kconsolelanguage::kconsolelanguage(kitem* core) : core(core) {
    objects.Push(core);
    if (core) path = HexId(core->id);
    else objects.top = new kitemstacknode{};  // one null entry: no current object
}

kconsolelanguage::~kconsolelanguage() { CloseLog(); }

// ---- classification ------------------------------------------------------

void kconsolelanguage::UpdatePrompt() {
    if (line.empty()) {
        prompt = kprompt::Plain;
        mlc = 0;
        return;
    }
    engine = IsEngineLine(line);
    if (line.length < 3) {
        mlc = 0;
        prompt = engine ? kprompt::Engine : kprompt::Plain;
        return;
    }
    mlc = OpensBlock(line);
    if (engine) prompt = mlc ? kprompt::EngineBlock : kprompt::Engine;
    else prompt = mlc ? kprompt::Block : kprompt::Plain;
}

// ---- execution -----------------------------------------------------------------

void kconsolelanguage::ExecuteLine(uint8_t silent) {
    EndBrowsing();
    if (!silent) PrintLine(line);
    mlc = 0;
    UpdatePrompt();
    const uint32_t serial = ++lineserial;
    const uint32_t outer = activeserial;
    activeserial = serial;

    const std::vector<kstring> words = kstring::Tokenize(line);
    const auto count = static_cast<uint16_t>(std::min<size_t>(words.size(), 0xfffe));
    uint16_t index = 0;
    while (index < count) index = HandleWord(words.data(), index, count);
    activeserial = outer;

    // A line that ran a script (or tried to) is not logged: the script's
    // lines are, as they ran, so that replaying the log runs every line
    // once, and does not depend on the script files as they are then.
    if (logging && log && logopener != serial && scriptrunner != serial) LogLine();
    line = kstring();
    UpdatePrompt();
}

void kconsolelanguage::ExecuteText(const kstring& text, uint8_t silent) {
    if (&text != &line) line = text;
    ExecuteLine(silent);
}

void kconsolelanguage::ExecuteWords(const kstring* words, uint16_t count, uint8_t silent) {
    line = kstring::Join(words, count, kNewLine);
    ExecuteLine(silent);
}

uint16_t kconsolelanguage::HandleWord(const kstring* words, uint16_t index, uint16_t count) {
    const kstring& word = words[index];
    const bool hasnext = index + 1 < count;
    if (engine && word == "exit") return Exit(words, index, count);
    if (engine && word == "flush") {
        ClearOutput();
        return index + 1;
    }
    if (word == "k" || word == "mlc") return index + 1;
    if (word == "end" && hasnext && words[index + 1] == "mlc") return kEndOfLine;
    if (word == "co") return ChangeObject(words, index, count);
    if (word == "lo") return ListObjects(words, index, count);
    if (word == "delvar") {
        if (!hasnext) return index + 1;
        DeleteVariable(words[index + 1]);
        return index + 2;
    }
    if (engine) {
        if (word == "refresh") return Refresh(words, index, count);
        if (word == "execute") return ExecuteScriptWord(words, index, count);
        if (word == "log") return OpenLogWord(words, index, count);
        if (word == "stop") return StopWord(words, index, count);
        return UnknownEngineWord(words, index, count);
    }
    return ForwardCommand(words, index, count);
}

uint16_t kconsolelanguage::UnknownEngineWord(const kstring* words, uint16_t index, uint16_t count) {
    // Most likely a mistyped engine word, and the words after it its
    // arguments: none of them runs.
    PrintLine(kstring::Concat(kstring("} Unknown engine word '"), words[index])
                  .Append(kstring(index + 1 < count ? "' : the rest of the line was not run." : "'.")));
    PrintLine(kstring("} Engine words : execute [s] [FILE], log [FILE], stop log, flush, refresh, exit; "
                      "co, lo and delvar also without k."));
    return kEndOfLine;
}

uint16_t kconsolelanguage::Exit(const kstring*, uint16_t, uint16_t) {
    QuitEngine();
    return kEndOfLine;
}

// ---- scripts -------------------------------------------------------------------

uint16_t kconsolelanguage::ExecuteScriptWord(const kstring* words, uint16_t index,
                                             uint16_t count) {
    // The line is not logged, whether its script runs or not (below).
    scriptrunner = activeserial;
    uint8_t silent = 0;
    if (index + 1 < count && words[index + 1] == "s") {
        silent = 1;
        ++index;
    }
    const bool named = index + 1 < count;
    const kstring name = named ? words[index + 1] : kstring(kDefaultLog);
    if (named) ++index;

    if (runningscripts.size() >= static_cast<size_t>(kMaxScriptDepth)) {
        kstring reply;
        reply.Format("} Scripts may run scripts only %d deep: '%s' was not run, and the scripts "
                     "running it end here.",
                     1200, kMaxScriptDepth, name.data);
        PrintLine(reply);
        // Every script of the chain ends: one that runs itself twice would
        // otherwise run 2^depth times.
        endscripts = true;
        return kEndOfLine;
    }
    // A script file is only read: a missing one is reported, never created.
    kstream stream;
    if (!stream.Open(kopenflags::ReadOnly, name)) {
        PrintLine(kstring(named ? "} Unable to open the given script file."
                                : "} Unable to open the script file kconsole_log.txt."));
        return index + 1;
    }
    if (IsOpenLog(stream)) {
        // Every line it runs would be appended to it, and it would never end.
        PrintLine(kstring(
            "} The command log cannot run as a script while commands are written to it. "
            "Type 'k stop log' first."));
        return index + 1;
    }
    const kstring saved = line;
    runningscripts.push_back(stream.file);
    RunScript(stream, silent);
    runningscripts.pop_back();
    scriptrunner = activeserial;  // the script's lines ran lines of their own
    // The script's lines classified themselves; the rest of this line is
    // handled as the kind of line it is (an engine line, since it ran "execute").
    line = saved;
    UpdatePrompt();
    if (endscripts) {
        // A line of a script that is ending runs no more words; the line
        // that ran the outermost script goes on.
        if (!runningscripts.empty()) return kEndOfLine;
        endscripts = false;
    }
    return index + 1;
}

void kconsolelanguage::RunScript(kstream& stream, uint8_t silent) {
    kstring block;
    bool inblock = false;
    for (;;) {
        kstring next;
        stream.ReadLine(next);
        // Scripts written on other systems end their lines with "\r\n".
        if (next.length && next.data[next.length - 1] == '\r') next.Erase(next.length - 1, 1);
        if (next.empty() || endscripts) {
            if (inblock && !endscripts) ExecuteText(block, silent);
            return;
        }
        if (inblock) {
            block.Append(kNewLine).Append(next);
        } else if (OpensBlock(next)) {
            inblock = true;
            block = next;
        } else {
            ExecuteText(next, silent);
            continue;
        }
        if (EndsBlock(next)) {
            inblock = false;
            ExecuteText(block, silent);
        }
    }
}

namespace {

bool SameFile(FILE* a, FILE* b) {
    if (!a || !b) return false;
    struct stat sa {};
    struct stat sb {};
    if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool kconsolelanguage::IsOpenLog(const kstream& stream) const {
    return logging && SameFile(log, stream.file);
}

bool kconsolelanguage::LogIsARunningScript() const {
    for (FILE* script : runningscripts)
        if (SameFile(log, script)) return true;
    return false;
}

// ---- command log -----------------------------------------------------------------

void kconsolelanguage::LogLine() {
    errno = 0;
    std::fwrite(line.data, 1, line.length, log);
    std::fputc('\n', log);
    // Every line reaches the file at once: nothing is lost when the
    // program ends abruptly, and a reader sees the log as it grows.
    if (std::fflush(log) == 0 && !std::ferror(log)) return;
    const int error = errno;
    CloseLog();
    kstring reply;
    reply.Format("} The log file '%s' could not be written (%s) : no more commands are being written in it.",
                 logname.length + 300, logname.data, error ? std::strerror(error) : "write error");
    PrintLine(reply);
}

void kconsolelanguage::CloseLog() {
    if (log) std::fclose(log);
    log = nullptr;
    logging = 0;
}

uint16_t kconsolelanguage::OpenLogWord(const kstring* words, uint16_t index, uint16_t count) {
    if (logging) {
        CloseLog();
        PrintLine(kstring("} No more commands are being written in the log file."));
    }
    const bool named = index + 1 < count;
    const kstring name = named ? words[index + 1] : kstring(kDefaultLog);
    if (named) ++index;
    errno = 0;
    log = std::fopen(name.data, "a");
    if (!log) {
        const int error = errno;
        kstring reply;
        reply.Format("} Unable to open the log file '%s' (%s) : no commands are being written in a log.",
                     name.length + 300, name.data, error ? std::strerror(error) : "cannot be opened");
        PrintLine(reply);
        return index + 1;
    }
    if (LogIsARunningScript()) {
        // The script would read every line logged into it and never end.
        CloseLog();
        PrintLine(kstring("} A running script cannot be the command log: no log is open."));
        return index + 1;
    }
    logging = 1;
    logopener = activeserial;
    logname = name;
    kstring reply("} All commands are being written in '");
    reply.Append(name).Append(kstring("'. Type 'k stop log' to stop storing commands."));
    PrintLine(reply);
    return index + 1;
}

uint16_t kconsolelanguage::StopWord(const kstring* words, uint16_t index, uint16_t count) {
    if (index + 1 >= count || words[index + 1] != "log") return index + 1;
    if (logging) {
        CloseLog();
        PrintLine(kstring("} No more commands are being written in the log file."));
    }
    return index + 2;
}

// ---- objects -----------------------------------------------------------------------

std::vector<kitem*> kconsolelanguage::StackFromBottom() const {
    std::vector<kitem*> items;
    for (const kitemstacknode* node = objects.top; node; node = node->below)
        items.push_back(node->item);
    std::reverse(items.begin(), items.end());
    return items;
}

kitem* kconsolelanguage::CurrentObject() const {
    const std::vector<kitem*> items = StackFromBottom();
    if (items.empty() || items.front() == nullptr || items.front() != core) return nullptr;
    // Each object must still be a child of the one below it; a pointer that
    // is not found is only compared, never used.
    for (size_t i = 1; i < items.size(); ++i) {
        uint8_t flags = 0;
        uint16_t n = 0;
        kitem** children = items[i - 1]->GetChildren(&flags, &n);
        if (!children || !items[i] || std::find(children, children + n, items[i]) == children + n)
            return nullptr;
    }
    return items.back();
}

kitem* kconsolelanguage::FindChild(const kstring& word) {
    kitem* current = CurrentObject();
    if (!current) return nullptr;
    unsigned int id = 0;
    std::sscanf(word.data, "%X", &id);
    uint8_t flags = 0;
    uint16_t n = 0;
    kitem** children = current->GetChildren(&flags, &n);
    if (!children) return nullptr;
    for (uint16_t i = 0; i < n; ++i)
        if (children[i] && children[i]->id == id) return children[i];
    return nullptr;
}

void kconsolelanguage::PushChild(kitem* child) {
    path.Append(kSlash).Append(HexId(child->id));
    objects.Push(child);
}

void kconsolelanguage::GoUp(uint16_t n) {
    std::vector<kstring> pieces = kstring::Split(path, kSlash, 1);
    const size_t keep = pieces.size() > n ? pieces.size() - n : 0;
    pieces.resize(keep);
    path = kstring::Join(pieces, kSlash);
    for (uint16_t i = 0; i < n && objects.top; ++i) objects.SetTop(nullptr);
}

uint16_t kconsolelanguage::ChangeObject(const kstring* words, uint16_t index, uint16_t count) {
    if (index + 1 < count) {
        for (const kstring& piece : kstring::Split(words[index + 1], kSlash, 1)) {
            if (piece.data[0] == '.') {
                // Counted wide: a piece longer than a 16-bit count must still end.
                uint32_t dots = 0;
                while (dots < piece.length && piece.data[dots] == '.') ++dots;
                if (dots >= 2) GoUp(static_cast<uint16_t>(std::min<uint32_t>(dots - 1, 0xffff)));
            } else if (kitem* child = FindChild(piece)) {
                PushChild(child);
            }
        }
        return index + 2;
    }

    // No argument: the next sibling of the current object, wrapping round.
    kitem* old = objects.Top();
    objects.SetTop(nullptr);
    kitem* chosen = nullptr;
    // The parent's children are taken only while the parent is in the tree.
    if (kitem* parentobject = CurrentObject()) {
        uint8_t flags = 0;
        uint16_t n = 0;
        kitem** children = parentobject->GetChildren(&flags, &n);
        if (children) {
            uint16_t start = 0;
            for (uint16_t i = 0; i < n; ++i)
                if (old && children[i] == old) start = i + 1;
            for (uint16_t i = start; i < n && !chosen; ++i) chosen = children[i];
            for (uint16_t i = 0; i < n && !chosen; ++i) chosen = children[i];
        }
    }
    if (chosen) {
        std::vector<kstring> pieces = kstring::Split(path, kSlash, 1);
        if (!pieces.empty()) pieces.pop_back();
        pieces.push_back(HexId(chosen->id));
        path = kstring::Join(pieces, kSlash);
        objects.Push(chosen);
    } else {
        objects.Push(old);
    }
    return count;
}

uint16_t kconsolelanguage::Refresh(const kstring*, uint16_t index, uint16_t count) {
    const std::vector<kstring> pieces = kstring::Split(path, kSlash, 1);
    path = pieces.empty() ? kstring() : pieces.front();
    objects.Clear();
    objects.Push(core);
    if (!core) objects.top = new kitemstacknode{};
    for (size_t i = 1; i < pieces.size(); ++i)
        if (kitem* child = FindChild(pieces[i])) PushChild(child);
    return index < count ? index + 1 : count;
}

uint16_t kconsolelanguage::ListObjects(const kstring*, uint16_t index, uint16_t count) {
    const uint16_t next = index < count ? index + 1 : count;
    kitem* current = CurrentObject();
    if (!current) return next;
    uint8_t flags = 0;
    uint16_t n = 0;
    kitem** children = current->GetChildren(&flags, &n);
    if (!children) {
        PrintLine(kstring("} no items contained"));
        return next;
    }
    for (uint16_t i = 0; i < n; ++i) {
        if (!children[i] || children[i]->id == 0) continue;
        kstring reply;
        reply.Format("} contained : %X", 40, children[i]->id);
        PrintLine(reply);
    }
    return next;
}

uint16_t kconsolelanguage::ForwardCommand(const kstring* words, uint16_t index, uint16_t count) {
    kitem* current = CurrentObject();
    if (current) return current->Command(this, words, index, count);
    // An object of the path was destroyed: say so instead of dropping the
    // line silently, since the user believes an object is selected.
    if (objects.Top() != nullptr)
        PrintLine(kstring("} The current object no longer exists. Type 'k refresh' or 'co' with a path."));
    return kEndOfLine;
}

// ---- printing and browsing -----------------------------------------------------------

void kconsolelanguage::Print(const kstring& text, uint8_t flags) {
    if (verbose == 0 && flags == 0) return;
    // Printed texts are wrapped to the output's width, so that none is cut
    // at its edge; each piece of a reply is marked as one.
    const kstring prefix((flags & kprintflags::Reply) ? "} " : "");
    for (const kstring& line : kstring::Split(text, kNewLine))
        for (const kstring& piece : FitToWidth(line, prefix)) PrintLine(kstring::Concat(prefix, piece));
}

std::vector<kstring> kconsolelanguage::FitToWidth(const kstring& text, const kstring&) const { return {text}; }

bool kconsolelanguage::BrowseHistory(bool up, kstring& shown) {
    const uint16_t n = HistoryLineCount();
    if (n == 0) return false;
    if (!browsing) {
        browseindex = up ? 0 : n - 1;
        browsing = true;
    }
    uint16_t index = browseindex % n;
    // One full round at most: a history of replies only leaves `shown` as it was.
    for (uint16_t step = 0; step < n; ++step) {
        index = up ? (index == 0 ? n - 1 : index - 1) : (index + 1 == n ? 0 : index + 1);
        const kstring candidate = HistoryLine(index);
        if (!IsReplyLine(candidate)) {
            browseindex = index;
            shown = candidate;
            return true;
        }
    }
    return false;
}

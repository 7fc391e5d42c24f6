#pragma once
// The console's command language: how a line of text is classified, the
// console's own words (engine words, object paths, variables, scripts, the
// command log), forwarding of every other word to the current object's
// Command, reply printing and history browsing.
//
// The console item derives from this class and supplies the few things that
// need the screen or the engine core (its history, quitting, variables);
// everything else here is plain logic that runs without a window.
//
// Everything runs on the main thread.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "kitemstack.h"
#include "kprintsink.h"
#include "kstring.h"

class kitem;
class kstream;

// Prompts shown before the input box.
namespace kprompt {
constexpr const char* Plain = "_>";
constexpr const char* Engine = "_k>";
constexpr const char* Block = "_m>";
constexpr const char* EngineBlock = "_km>";
}  // namespace kprompt

// Line classification, shared by typed lines, scripts and the prompt.
// True when the line is an engine line: exactly "k", "k" and a blank at its
// start, or " k " before its first quote.
bool IsEngineLine(const kstring& line);
// True when the line opens a multi-line block: exactly "mlc", "mlc" and a
// blank at its start, or " mlc " before its first quote.
bool OpensBlock(const kstring& line);
// True when the line ends a multi-line block: it holds "end mlc" at or after
// its last quote (anywhere when it holds none). Typed and scripted blocks end
// by this one rule.
bool EndsBlock(const kstring& line);

class kconsolelanguage : public kprintsink {
public:
    static constexpr const char* kDefaultLog = "kconsole_log.txt";
    // Scripts that run scripts stop at this depth, so a script that runs
    // itself ends instead of exhausting the stack; reaching it ends every
    // script of the chain.
    static constexpr int kMaxScriptDepth = 16;

    kstring line;                  // the line being classified or executed
    kstring prompt{kprompt::Plain};
    kstring path;                  // hexadecimal ids from the core down, "/" between
    kitemstack objects;            // the core at the bottom, the current object on top
    uint8_t verbose = 3;           // Print prints when this or the flags are non-zero
    uint8_t engine = 0;            // the current line is an engine line
    uint8_t mlc = 0;               // the current line opens a multi-line block
    uint8_t logging = 0;           // the command log is open
    FILE* log = nullptr;           // the command log, appended in text mode
    bool browsing = false;         // an Up or Down key has chosen a history line
    uint16_t browseindex = 0;      // that line

    // `core` is the root of every object path (the engine core); it may be
    // null, then the path is empty and there is no current object.
    explicit kconsolelanguage(kitem* core);
    ~kconsolelanguage() override;
    kconsolelanguage(const kconsolelanguage&) = delete;
    kconsolelanguage& operator=(const kconsolelanguage&) = delete;

    // ---- executing ----
    virtual void ExecuteLine(uint8_t silent);
    virtual void ExecuteText(const kstring& text, uint8_t silent);
    virtual void ExecuteWords(const kstring* words, uint16_t count, uint8_t silent);
    // Runs the script's lines from the stream's position; the script ends at
    // its first empty line or at the end of its data.
    virtual void RunScript(kstream& stream, uint8_t silent);
    // Classifies the current line: engine, mlc and the prompt.
    virtual void UpdatePrompt();

    // ---- console words (each returns the index of the next word) ----
    virtual uint16_t Exit(const kstring* words, uint16_t index, uint16_t count);
    virtual uint16_t ChangeObject(const kstring* words, uint16_t index, uint16_t count);
    virtual uint16_t Refresh(const kstring* words, uint16_t index, uint16_t count);
    virtual void GoUp(uint16_t n);
    // The current object's child whose id is the word read as hexadecimal.
    virtual kitem* FindChild(const kstring& word);
    virtual uint16_t ListObjects(const kstring* words, uint16_t index, uint16_t count);
    virtual uint16_t ForwardCommand(const kstring* words, uint16_t index, uint16_t count);

    // The current object when it is still in the tree under the core along
    // the whole path; null when there is none or when any object of the path
    // has been destroyed or moved (the stack holds no references).
    kitem* CurrentObject() const;

    // ---- printing ----
    // Splits the text at new lines; with flag 0x20 each line gets "} ".
    void Print(const kstring& text, uint8_t flags) override;
    uint8_t Verbose() const override { return verbose; }
    // Appends one finished text to the output history (split at new lines).
    virtual void PrintLine(const kstring& text) = 0;
    // The pieces a printed line is shown in, each fitting the output's width
    // behind `prefix`: the line whole where the output has no width (here).
    virtual std::vector<kstring> FitToWidth(const kstring& text, const kstring& prefix) const;
    // Removes every line of the output history.
    virtual void ClearOutput() = 0;

    // ---- history browsing ----
    virtual uint16_t HistoryLineCount() const = 0;
    virtual kstring HistoryLine(uint16_t index) const = 0;
    // Steps the browsing index up (towards older lines, wrapping from the
    // oldest to the newest) or down, skipping reply lines (starting "}"), and
    // gives the line to show. False when the history is empty or holds only
    // replies; `shown` is then unchanged.
    bool BrowseHistory(bool up, kstring& shown);
    void EndBrowsing() { browsing = false; }

    // ---- what the item supplies ----
    // Stops the engine core's pool and sets its quit flag.
    virtual void QuitEngine() = 0;
    // Removes the first variable with that name; nothing when there is none.
    virtual void DeleteVariable(const kstring& name) = 0;

protected:
    kitem* core;

    // Closes the command log (no reply).
    void CloseLog();

private:
    uint16_t ExecuteScriptWord(const kstring* words, uint16_t index, uint16_t count);
    uint16_t OpenLogWord(const kstring* words, uint16_t index, uint16_t count);
    uint16_t StopWord(const kstring* words, uint16_t index, uint16_t count);
    // A word of an engine line that no rule knows: said, and the line ends.
    uint16_t UnknownEngineWord(const kstring* words, uint16_t index, uint16_t count);
    // Handles one word by the word table; gives the next index.
    uint16_t HandleWord(const kstring* words, uint16_t index, uint16_t count);
    // The objects of the stack, bottom (the core) first.
    std::vector<kitem*> StackFromBottom() const;
    void PushChild(kitem* child);
    // True when the stream reads the file the command log writes.
    bool IsOpenLog(const kstream& stream) const;
    // True when the open command log writes a file that a running script reads.
    bool LogIsARunningScript() const;
    // Appends the executed line to the command log; a log that cannot take it
    // (a full disk) is closed, and the reply says so.
    void LogLine();

    // The files of the scripts now running, outermost first; their count is
    // the script depth.
    std::vector<FILE*> runningscripts;
    // Set when a script was refused at the depth limit: every running script ends.
    bool endscripts = false;
    uint32_t lineserial = 0;  // numbers executed lines
    uint32_t logopener = 0;   // serial of the line that opened the log
    kstring logname;          // the file the command log writes
    uint32_t activeserial = 0;  // serial of the line whose words are being handled
    uint32_t scriptrunner = 0;  // serial of the last line that ran a script
};

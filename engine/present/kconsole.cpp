/*
 * Runs the command console as a scene item. The constructor creates and adopts an input ktextbox
 * and a karchivelabel history. Configure lays them out and hooks the input box's callbacks. Draw
 * renders both children and then, in odd passes, the object path and the prompt along the top
 * strip. Typed text flows from the input callbacks through TakeLine into the inherited current
 * line and prompt, and on Enter into ExecuteLine. Printing and Up/Down browsing go through the
 * history label. Membership in the parent's depth-sorted list is posted in Configure, Show, Hide,
 * Notify and the destructor. Because either child may disappear, every use checks input and
 * history for null.
 */
#include "kconsole.h"

#include <SDL2/SDL_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kalphabet.h"
#include "kcore.h"
#include "klabel.h"
#include "kresource.h"
#include "ktextbox.h"
#include "textlayout.h"
#include "textwrap.h"

namespace {

// The values of SDL's scancodes for the Up and Down arrow keys.
constexpr uint32_t kScancodeUp = 82;
constexpr uint32_t kScancodeDown = 81;
// The path is clipped this much short of the box's width, so part of the line stays free for the
// prompt drawn after it.
constexpr float kPathClipMargin = 40.0f;

}  // namespace

kitem* kconsole::Create(uint32_t itemid) { return new kconsole(itemid); }

// kconsolelanguage takes enginecore as the root of its object path.
kconsole::kconsole(uint32_t itemid) : kmother(itemid), kconsolelanguage(enginecore) {
    input = new ktextbox();
    history = new karchivelabel();
    // The console draws both itself, in its own pass.
    input->SetDrawnByContainer(1);
    Adopt(input);
    Adopt(history);
    input->SetEditable(1);
    // Kept hidden until the console is shown. The first Configure resets `shown` to 0 before
    // calling Show.
    input->Hide();
}

kconsole::~kconsole() {
    CloseLog();
    // Leaves the sorted list only in the state where it was joined: configured and shown.
    if (shown && configured && parent) parent->Post(kLeaveSortedList, this, nullptr);
    if (input) ReleaseChild(input, false);
    if (history) ReleaseChild(history, false);
    input = nullptr;
    history = nullptr;
    if (font) font->Release();
    font = nullptr;
    // Each variable holds one reference on its value.
    for (kconsolevariable& v : variables)
        if (v.value) v.value->Release();
    variables.clear();
}

// ---- layout ----------------------------------------------------------------

void kconsole::Configure(vect2r boxsize, uint16_t height, kalphabet* inputfont,
                         kalphabet* historyfont, kalphabet* promptfont, uint8_t show) {
    // With any font missing, the call changes nothing.
    if (!inputfont || !historyfont || !promptfont) return;
    const int32_t ascent = promptfont->ascent;
    const uint16_t skip = static_cast<uint16_t>(std::max(0, promptfont->lineskip));
    int32_t chosen = height;
    if (height != 0) {
        // An explicit height must fit at least one input line.
        if (height < inputfont->lineskip) return;
    } else {
        // Worked example: a box 300 high, prompt lineskip 20 and history lineskip 16 give 300 - 20
        // - 48 = 232, which must still fit one input line. The derived height always leaves room
        // for the prompt strip and three history lines.
        const float derived = boxsize.y - skip - 3.0f * historyfont->lineskip;
        if (derived < inputfont->lineskip) return;
        chosen = std::max(0, static_cast<int32_t>(derived));
    }
    // The layout fields are set only after every check passes, so a rejected call keeps the
    // previous layout.
    promptascent = ascent;
    promptskip = skip;
    inputheight = static_cast<uint16_t>(chosen);
    size = boxsize;

    if (font) font->Release();
    font = promptfont;
    font->AddRef();

    // Either part may be gone (a record deleted it); the rest still works.
    if (input) {
        input->SetFont(inputfont);
        input->SetPosition(absposition);
        input->SetSize(vect2r{size.x, static_cast<float>(inputheight)});
        // The callbacks are static, and get the console back through userdata.
        input->oninsert = OnInputChanged;
        input->ondelete = OnInputChanged;
        input->onenter = OnInputEnter;
        input->onevent = OnInputKey;
        input->userdata = this;
    }
    if (history) {
        history->SetFont(historyfont);
        // The history sits directly above the input box, since y grows upward.
        history->SetPosition(vect3r{absposition.x, absposition.y + inputheight, absposition.z});
        // A window too small for the history leaves it without height; the
        // console is still configured and shown.
        const float historyheight = std::max(0.0f, size.y - inputheight - promptskip);
        history->SetSize(vect2r{size.x, historyheight});
    }

    if (!configured) {
        configured = 1;
        if (parent) parent->Post(kJoinSortedList, this, nullptr);
        shown = 0;
        if (show) Show();
    } else if (shown != show) {
        if (show) Show();
        else Hide();
    }
    shown = show;
    // Asks both children to create their sliders, passing no cursors.
    AttachSliders(1, nullptr, nullptr, nullptr, nullptr);
}

void kconsole::Show() {
    // Repeated calls do nothing. The sorted list is joined only once configured.
    if (shown) return;
    if (configured && parent) parent->Post(kJoinSortedList, this, nullptr);
    if (input) input->Show();
    shown = 1;
}

void kconsole::Hide() {
    if (!shown) return;
    if (configured && parent) parent->Post(kLeaveSortedList, this, nullptr);
    if (input) input->Hide();
    shown = 0;
}

void kconsole::Draw(uint8_t pass) {
    if (!configured) return;
    if (input) input->Draw(pass);
    if (history) history->Draw(pass);
    // The children draw in every pass; the path and the prompt draw only in odd passes and only
    // with a font.
    if (!(pass & 1) || !font) return;
    // The pen's baseline lies one prompt ascent below the top of the box.
    const vect3r pen{absposition.x, absposition.y + size.y - promptascent, absposition.z};
    const float pathclip = size.x - kPathClipMargin;
    uint32_t pathwidth = 0;
    LayoutLine(*font, path, pen, 0, nullptr, nullptr, nullptr, &pathwidth, &pathclip, 0, 0xFFFFFFFFu,
               nullptr, true, kNoSelectionStart, kNoSelectionStart);
    // The prompt starts right after the path but never past the box. With a width of 300.7 and a
    // path 320 wide, the prompt starts at 300 with 0.7 of clip left.
    const float promptx = std::min(static_cast<float>(pathwidth), std::trunc(size.x));
    const float promptclip = size.x - promptx;
    LayoutLine(*font, prompt, vect3r{pen.x + promptx, pen.y, pen.z}, 0, nullptr, nullptr, nullptr, nullptr,
               &promptclip, 0, 0xFFFFFFFFu, nullptr, true, kNoSelectionStart, kNoSelectionStart);
}

bool kconsole::HitTest(kpick& pick, bool requestfocus) { return kitem::HitTest(pick, requestfocus); }

// The box's diagonal: a 3 by 4 box gives 5.
float kconsole::Radius() const { return std::sqrt(size.x * size.x + size.y * size.y); }

// ---- positions --------------------------------------------------------------

void kconsole::SetPosition(const vect3r& p) {
    absposition = p;
    syncflags = kAbsoluteSetLast;
    if (parent) parent->Post(MsgMoved, this, nullptr);
    if (input) input->SetPosition(p);
    // The history is placed at the input box's actual height, not at inputheight.
    const float inputtop = input ? input->GetSize().y : 0.0f;
    if (history) history->SetPosition(vect3r{p.x, p.y + inputtop, p.z});
}

void kconsole::SetRelativePosition(const vect3r& p) {
    relposition = p;
    syncflags = kRelativeSetLast;
    // The sync derives the absolute position from the relative one and moves both children.
    SyncPosition();
    if (parent) parent->Post(MsgMoved, this, nullptr);
}

void kconsole::SyncOwnPosition() {
    // Without a parent the origin is the base. For example, absolute (10,20,0) over a base (4,5,0)
    // gives relative (6,15,0).
    const vect3r base = parent ? parent->GetPosition() : vect3r{};
    if (syncflags == kAbsoluteSetLast)
        relposition = vect3r{absposition.x - base.x, absposition.y - base.y, absposition.z - base.z};
    else if (syncflags == kRelativeSetLast)
        absposition = vect3r{relposition.x + base.x, relposition.y + base.y, relposition.z + base.z};
    // Cleared so that a second sync changes nothing.
    syncflags = 0;
}

void kconsole::SyncPosition() {
    if (input) input->SyncPosition();
    if (history) history->SyncPosition();
    const bool moved = syncflags != 0;
    SyncOwnPosition();
    // If the console did not move, the children keep the positions they just synced.
    if (!moved) return;
    for (kitem* child : {static_cast<kitem*>(input), static_cast<kitem*>(history)}) {
        if (!child) continue;
        // Setting each child's relative position again makes it the one set last, so the child's
        // absolute position follows the console's new place.
        child->SetRelativePosition(child->GetRelativePosition());
        child->SyncPosition();
    }
}

// ---- messages ----------------------------------------------------------------

void kconsole::Post(uint32_t message, kitem* sender, void* payload) {
    if (message == MsgDestroy) {
        // A console without a parent deletes itself; with a parent, the message goes up unchanged.
        if (sender == this && !parent) {
            delete this;
            return;
        }
        if (sender && sender == input) {
            // The pointer is cleared before the release, so nothing later reaches the released
            // child.
            input = nullptr;
            ReleaseChild(sender, true);
            return;
        }
        if (sender && sender == history) {
            history = nullptr;
            ReleaseChild(sender, true);
            return;
        }
    }
    // Every other message is passed up to the parent, and dropped when there is no parent.
    if (parent) parent->Post(message, sender, payload);
}

void kconsole::ChildLeaving(kitem* child) {
    if (child == input) input = nullptr;
    if (child == history) history = nullptr;
    kmother::ChildLeaving(child);
}

void kconsole::Notify(uint32_t message, kitem* container, void* payload) {
    if (message == MsgDetached) {
        // The console syncs before it leaves, so its relative position reflects where it was.
        SyncOwnPosition();
        if (input) input->Notify(MsgDetached, container, nullptr);
        if (history) history->Notify(MsgDetached, container, nullptr);
        if (configured && shown && parent) parent->Post(kLeaveSortedList, this, nullptr);
    } else if (message == MsgAttached) {
        syncflags = kAbsoluteSetLast;
        if (input) input->Notify(MsgAttached, container, nullptr);
        if (history) history->Notify(MsgAttached, container, nullptr);
        if (configured && shown && parent) parent->Post(kJoinSortedList, this, nullptr);
    } else if (message == MsgFindById && payload) {
        auto* query = static_cast<kfindquery*>(payload);
        if (input && query->id == input->id) query->result = input;
        else if (history && query->id == history->id) query->result = history;
    }
}

// ---- printing and the language's needs ----------------------------------------------

void kconsole::PrintLine(const kstring& text) {
    if (history) history->AppendText(text);
}

std::vector<kstring> kconsole::FitToWidth(const kstring& text, const kstring& prefix) const {
    // Without a history or its font, the text comes back whole.
    if (!history || !history->HasFont()) return {text};
    const kalphabet& glyphs = *history->font;
    const auto advance = [&glyphs](uint8_t c) -> float {
        const kglyph glyph = glyphs.Glyph(c);
        // A glyph without metrics adds no width.
        return glyph.metrics ? static_cast<float>(glyph.metrics->advance) : 0.0f;
    };
    float reserved = 0.0f;
    // The prefix's width is taken off the line. A 300-wide text area with a "} " prefix 12 wide
    // leaves 288 for the text.
    for (uint32_t i = 0; i < prefix.length; ++i) reserved += advance(static_cast<uint8_t>(prefix.data[i]));
    return WrapToWidth(text, history->TextBox().x - reserved, advance);
}

void kconsole::ClearOutput() {
    if (history) history->Clear();
}

uint16_t kconsole::HistoryLineCount() const { return history ? history->LineCount() : 0; }

kstring kconsole::HistoryLine(uint16_t index) const {
    const kstring* text = history ? history->GetLine(index) : nullptr;
    return text ? *text : kstring();
}

void kconsole::QuitEngine() {
    if (enginecore) enginecore->Quit();
}

void kconsole::ScanText(const char* format, void* address, uint16_t length) {
    if (!format || !address) return;
    // Only the first `length` characters of the current line are scanned.
    const kstring text = kstring::Substring(line, 0, length);
    std::sscanf(text.data, format, address);
}

// ---- variables --------------------------------------------------------------------

void kconsole::SetVariable(const kstring& name, uint32_t typeword, const void* source) {
    // The new value starts with the one reference the entry keeps. An existing name has its old
    // value released and replaced, so names stay unique.
    auto* value = new kresource(typeword, source);
    value->AddRef();
    for (kconsolevariable& v : variables) {
        if (v.name != name) continue;
        if (v.value) v.value->Release();
        v.value = value;
        return;
    }
    variables.push_back(kconsolevariable{name, value});
}

void kconsole::GetVariable(const kstring& name, void* destination) {
    for (const kconsolevariable& v : variables)
        if (v.name == name) {
            // An unknown name, or a null destination, leaves the destination untouched.
            if (v.value && destination) v.value->CopyValue(destination, v.value->id);
            return;
        }
}

void kconsole::DeleteVariable(const kstring& name) {
    for (auto it = variables.begin(); it != variables.end(); ++it)
        if (it->name == name) {
            if (it->value) it->value->Release();
            // Returns right after erasing, since the iterator is no longer valid.
            variables.erase(it);
            return;
        }
}

// ---- sliders and the input box ----------------------------------------------------------

void kconsole::AttachSliders(uint8_t create, kcursor* historyhorizontal, kcursor* historyvertical,
                             kcursor* inputhorizontal, kcursor* inputvertical) {
    if (input) input->AttachSliders(create, inputhorizontal, inputvertical);
    if (history) history->AttachSliders(create, historyhorizontal, historyvertical);
}

void kconsole::GetSliders(kcursor** historyhorizontal, kcursor** historyvertical,
                          kcursor** inputhorizontal, kcursor** inputvertical) const {
    if (history) history->GetSliders(historyhorizontal, historyvertical);
    if (input) input->GetSliders(inputhorizontal, inputvertical);
}

void kconsole::TakeLine(uint16_t which) {
    if (!input) return;
    // Any other `which` keeps the current line but still reclassifies it.
    if (which == 0) line = input->lines.empty() ? kstring() : input->lines[0];
    else if (which == 0xFFFF) line = input->GetLines(0, static_cast<uint32_t>(input->lines.size()));
    UpdatePrompt();
}

int32_t kconsole::OnInputChanged(ktextbox* box, void* data, const void*) {
    auto* console = static_cast<kconsole*>(data);
    // Only edits on the first line refresh the current line and the prompt.
    if (box->caretline == 0) console->TakeLine(0);
    return 0;
}

int32_t kconsole::OnInputEnter(ktextbox* box, void* data, const void*) {
    auto* console = static_cast<kconsole*>(data);
    // Inside a block, Enter submits only when the caret's line ends the block; otherwise the box
    // simply breaks the line.
    if (console->mlc) {
        const kstring& caretline = box->lines[std::min<size_t>(box->caretline, box->lines.size() - 1)];
        if (!EndsBlock(caretline)) return 0;  // the box starts a new line of the block
    }
    // The whole text is taken before the box is cleared, and the line runs only after the box is
    // reset.
    console->TakeLine(0xFFFF);
    box->SetText(kstring());
    box->handled = 1;
    console->ExecuteLine(0);
    return 0;
}

int32_t kconsole::OnInputKey(ktextbox* box, void* data, const void* argument) {
    auto* console = static_cast<kconsole*>(data);
    const auto* event = static_cast<const SDL_Event*>(argument);
    // Only key releases count, and none while a block is being typed.
    if (!event || event->type != SDL_KEYUP || console->mlc) return 0;
    const uint32_t code = event->key.keysym.scancode;
    if (code != kScancodeUp && code != kScancodeDown) return 0;
    // With an empty history, the box is filled with "help".
    if (console->HistoryLineCount() == 0) {
        box->SetText(kstring("help"));
        console->TakeLine(0);
        return 0;
    }
    kstring shown;
    // When no command line is found, the box keeps its text.
    if (console->BrowseHistory(code == kScancodeUp, shown)) {
        box->SetText(shown);
        box->handled = 1;
    }
    return 0;
}

#pragma once
// kconsole: the engine's command console as an item of the scene. A
// container that owns an input box (ktextbox) and an output history
// (karchivelabel), draws the current object path and the prompt above them,
// prints the replies of the engine and of the objects, lets the user browse
// earlier command lines with Up and Down, and keeps named variables. The
// language it interprets is kconsolelanguage's.
//
// Layout (y grows upward): the console's position is the bottom-left corner
// of its box; the input box fills the bottom `inputheight` pixels, the
// history lies above it, and the top `promptskip` pixels show the path and
// the prompt.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "kconsolelanguage.h"
#include "kmother.h"
#include "vect2r.h"
#include "vect3r.h"

class kalphabet;
class karchivelabel;
class kcursor;
class kresource;
class ktextbox;

struct kconsolevariable {
    kstring name;
    kresource* value = nullptr;  // one reference held
};

class kconsole : public kmother, public kconsolelanguage {
public:
    static constexpr uint32_t kTypeCode = 19;

    kalphabet* font = nullptr;  // path and prompt font, one reference held
    ktextbox* input = nullptr;
    karchivelabel* history = nullptr;
    vect2r size;
    uint16_t inputheight = 0;
    uint16_t promptskip = 0;
    int32_t promptascent = 0;
    uint8_t configured = 0;
    uint8_t shown = 1;
    std::vector<kconsolevariable> variables;

    // Posted about itself to join and leave the parent's depth-sorted draw list.
    static constexpr uint32_t kJoinSortedList = 0x400;
    static constexpr uint32_t kLeaveSortedList = 0x800;

    static kitem* Create(uint32_t itemid);
    explicit kconsole(uint32_t itemid = 0);
    ~kconsole() override;

    // kitem
    void Draw(uint8_t pass) override;
    bool HitTest(kpick& pick, bool requestfocus) override;
    void SyncPosition() override;
    void SetPosition(const vect3r& position) override;
    void SetRelativePosition(const vect3r& position) override;
    float Radius() const override;
    vect2r GetSize() const override { return size; }
    void Post(uint32_t message, kitem* sender, void* payload) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;
    void SyncOwnPosition() override;
    // The input box or the history leaving (a record's deleted ids, a
    // release) is forgotten: the console works on without it.
    void ChildLeaving(kitem* child) override;

    // Lays the console out; nothing happens with a null font or an input
    // height that leaves no room (see kconsole.cpp).
    virtual void Configure(vect2r boxsize, uint16_t height, kalphabet* inputfont,
                           kalphabet* historyfont, kalphabet* promptfont, uint8_t show);
    virtual void Show();
    virtual void Hide();
    void ClearOutput() override;
    void PrintLine(const kstring& text) override;
    // Pieces as wide as the history's text area at most, in its font.
    std::vector<kstring> FitToWidth(const kstring& text, const kstring& prefix) const override;
    // Reads one value with a scanf format from the current line.
    virtual void ScanText(const char* format, void* address, uint16_t length);
    virtual void SetVariable(const kstring& name, uint32_t typeword, const void* source);
    virtual void GetVariable(const kstring& name, void* destination);
    void DeleteVariable(const kstring& name) override;
    virtual void AttachSliders(uint8_t create, kcursor* historyhorizontal, kcursor* historyvertical,
                               kcursor* inputhorizontal, kcursor* inputvertical);
    virtual void GetSliders(kcursor** historyhorizontal, kcursor** historyvertical,
                            kcursor** inputhorizontal, kcursor** inputvertical) const;
    // 0: the input box's first line becomes the current line; 0xFFFF: its
    // whole text. Then the line is classified.
    virtual void TakeLine(uint16_t which);

    // kconsolelanguage
    uint16_t HistoryLineCount() const override;
    kstring HistoryLine(uint16_t index) const override;
    void QuitEngine() override;

    // Input box callbacks (userdata: the console).
    static int32_t OnInputChanged(ktextbox* box, void* console, const void* argument);
    static int32_t OnInputEnter(ktextbox* box, void* console, const void* argument);
    static int32_t OnInputKey(ktextbox* box, void* console, const void* argument);
};

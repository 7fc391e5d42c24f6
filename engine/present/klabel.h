#pragma once
// klabel: a multi-line text drawn with a kalphabet font inside a box,
// clipped to the box and scrolled by two optional kcursor scroll bars
// (bottom and right edges). The box's absolute position is its bottom-left
// corner; the text's top-left corner is the box's top-left corner.
//
// karchivelabel: a label that keeps a history of lines instead of one
// text. AppendText adds lines at the end, at most 2000 are kept, and the
// view follows the newest line. The console's output history is one.
//
// Owner interface:
//   SetText / GetText, SetFont, SetOptions(spacing, scroll, ondemand),
//   SetSize, AttachSliders(create, h, v), UpdateSliders(h, v), Relayout,
//   LineCount (lines laid out; for an archive label the history size)
//   karchivelabel: AppendText, Clear, GetLine(index), SetBottomAligned
//
// A label without a font (or with a font that failed to load) lays out and
// draws nothing and leaves its scroll bars at one step.
#include <cstdint>
#include <deque>

#include "kitem.h"
#include "kstring.h"
#include "vect2r.h"
#include "vect3r.h"

class kalphabet;
class kcursor;

class klabel : public kitem {
public:
    static constexpr uint32_t kTypeCode = 13;

    uint8_t visible = 1;
    uint8_t syncflags = 0;  // 1 relative position set last, 2 absolute
    vect3r relposition;
    vect3r absposition;
    kstring* text = nullptr;       // owned
    kalphabet* font = nullptr;     // one reference held
    uint32_t* widths = nullptr;    // owned, one per laid-out line
    uint16_t linecount = 0;        // lines laid out by the last Relayout
    vect2r size;
    vect2r scroll;                 // x <= 0 horizontal offset, y >= 0 pixels scrolled down
    uint8_t ondemand = 1;
    int16_t spacing = 0;
    kcursor* hslider = nullptr;    // one reference held
    kcursor* vslider = nullptr;

    static kitem* Create(uint32_t itemid);
    explicit klabel(uint32_t itemid = 0);
    ~klabel() override;

    // kioobject / kitem
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    void Draw(uint8_t pass) override;
    bool HitTest(kpick& pick, bool requestfocus) override;
    void SyncPosition() override;
    void SetPosition(const vect3r& position) override;
    void SetRelativePosition(const vect3r& position) override;
    vect3r GetPosition() const override { return absposition; }
    vect3r GetRelativePosition() const override { return relposition; }
    float Radius() const override;
    vect2r GetSize() const override { return size; }
    void SetSize(const vect2r& newsize) override;
    void Post(uint32_t message, kitem* sender, void* payload) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;
    void ReleaseChild(kitem* child, bool destroy) override;

    virtual void SetText(const kstring& newtext);
    virtual const kstring* GetText();
    virtual void SetFont(kalphabet* newfont);
    virtual void SetOptions(int16_t newspacing, vect2r newscroll, uint8_t newondemand);
    virtual void AttachSliders(uint8_t create, kcursor* horizontal, kcursor* vertical);
    virtual bool IsEmpty() const;
    virtual void GetSliders(kcursor** horizontal, kcursor** vertical) const;
    virtual uint16_t LineCount() const { return linecount; }
    virtual void SetHorizontalSlider(kcursor* bar, int32_t thickness);
    virtual void SetVerticalSlider(kcursor* bar, int32_t thickness);
    virtual void UpdateSliders(uint8_t horizontal, uint8_t vertical);
    virtual void Relayout();

    // The text area: the box less the scroll bars.
    vect2r TextBox() const;
    // The text's top-left corner.
    vect3r TextCorner() const { return vect3r{absposition.x, absposition.y + size.y, absposition.z}; }
    // A usable font: loaded, with metrics (never divides by zero).
    bool HasFont() const;
    // The step count a horizontal bar needs for lines up to `widest` wide.
    uint32_t HorizontalSteps(uint32_t widest) const;
    // Scroll-bar callbacks.
    static int32_t OnLabelHorizontalSlider(kcursor* bar, void* label, uint32_t* position);
    static int32_t OnLabelVerticalSlider(kcursor* bar, void* label, uint32_t* position);

protected:
    void PlaceSliders();
    void FreeWidths();
    void ReplaceSlider(kcursor*& slot, kcursor* bar, int32_t thickness, bool horizontal);
};

class karchivelabel : public klabel {
public:
    static constexpr uint32_t kMaxLines = 2000;

    struct archiveline {
        kstring text;
        uint32_t width = 0;  // at its last layout
    };
    std::deque<archiveline> lines;
    uint8_t restart = 0;
    uint8_t bottomaligned = 1;

    explicit karchivelabel(uint32_t itemid = 0);
    ~karchivelabel() override;

    void Draw(uint8_t pass) override;
    void SetText(const kstring& newtext) override;
    const kstring* GetText() override;  // the lines joined with new lines
    bool IsEmpty() const override { return lines.empty(); }
    uint16_t LineCount() const override;
    void UpdateSliders(uint8_t horizontal, uint8_t vertical) override;
    void Relayout() override;

    virtual void AppendText(const kstring& more);
    virtual void Clear();
    virtual void SetBottomAligned(uint8_t value);
    // History line at the index, 0 the oldest; null past the end.
    const kstring* GetLine(uint32_t index) const;

private:
    void AppendPieces(const kstring& more);
    void Lay(bool draw);
    kstring joined;
};

// Labels and the history label over the synthetic font: layout, scroll
// bars, the 2000-line cap, bottom alignment and the draw-list requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontfixture.h"
#include "glyphrecorder.h"
#include "kcursor.h"
#include "klabel.h"
#include "ktextbox.h"

using namespace fontfixture;

namespace {

// A kitem that only records the codes of messages posted to it, so a test can see what a child
// label asks of its parent.
class recorder : public kitem {
public:
    std::vector<uint32_t> posts;
    void Post(uint32_t message, kitem*, void*) override { posts.push_back(message); }
};

// Fill loads the synthetic glyphs into the font. The AddRef in SetUp is balanced by the Release in
// TearDown, so the fixture keeps its own hold on the font while the labels of each test use it.
struct labels : ::testing::Test {
    kalphabet* font = new kalphabet();
    void SetUp() override
    {
        Fill(*font);
        font->AddRef();  // the test's own reference
    }
    void TearDown() override { font->Release(); }
};

// Baseline y of the drawn glyphs, one per line, top to bottom.
std::vector<float> DrawnBaselines()
{
    std::vector<float> ys;
    for (const drawnglyph& g : glyphrecorder::Drawn()) {
        // Subtracting kMinY from a glyph's corner gives its baseline. Glyphs of one line share a
        // baseline, so only a change of y starts a new entry: "ab\ncd" yields two values. Only
        // neighbouring repeats are merged, so this relies on glyphs being drawn line by line.
        const float y = g.corner.y - kMinY;
        if (ys.empty() || ys.back() != y)
            ys.push_back(y);
    }
    return ys;
}

}  // namespace

TEST_F(labels, SetTextAsksToJoinAndLeaveTheDrawList)
{
    recorder parent;
    klabel label;
    label.parent = &parent;
    struct row {
        const char* text;
        std::vector<uint32_t> posts;
    } rows[] = {{"one", {0x400}}, {"two", {}}, {"", {0x800}}, {"", {}}};
    for (const row& r : rows) {
        parent.posts.clear();
        label.SetText(kstring(r.text));
        EXPECT_EQ(parent.posts, r.posts) << r.text;
    }
    label.parent = nullptr;
}

TEST_F(labels, DrawsItsLinesFromTheTopOfTheBox)
{
    klabel label;
    label.SetFont(font);
    label.SetSize(vect2r(200, 100));
    label.SetPosition(vect3r{10, 20, 0});
    label.SetText(kstring("ab\ncd\nef"));
    glyphrecorder rec;
    label.Draw(1);
    // The box spans y 20 to 120, and lines are laid out from its top at 120. The first baseline
    // sits kAscent below 120, and each later line is kLineSkip lower.
    EXPECT_EQ(DrawnBaselines(), (std::vector<float>{120 - kAscent, 120 - kAscent - kLineSkip,
                                                    120 - kAscent - 2 * kLineSkip}));
    EXPECT_FLOAT_EQ(rec.Drawn()[0].corner.x, 10 + kMinX);
    rec.Drawn().clear();
    // Pass 0 must draw no glyphs; only pass 1 does.
    label.Draw(0);  // only the depth-sorted pass draws text
    EXPECT_TRUE(rec.Drawn().empty());
}

TEST_F(labels, AttachedSlidersShareTheCorner)
{
    klabel label;
    label.SetFont(font);
    label.SetSize(vect2r(200, 100));
    label.SetPosition(vect3r{10, 20, 0});
    label.AttachSliders(1, nullptr, nullptr);
    kcursor *h = nullptr, *v = nullptr;
    label.GetSliders(&h, &v);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(v, nullptr);
    // The horizontal bar runs from the box's left edge at x 10 and stops t short of the right, 182
    // wide. The vertical bar sits at x 192 and y 38, 82 high, so the two bars leave one t by t
    // corner free.
    const float t = 18;  // the default slider table's thickness
    EXPECT_FLOAT_EQ(h->size.x, 200 - t);
    EXPECT_FLOAT_EQ(v->size.y, 100 - t);
    EXPECT_FLOAT_EQ(h->absposition.x, 10);
    EXPECT_FLOAT_EQ(v->absposition.x, 10 + 200 - t);
    EXPECT_FLOAT_EQ(v->absposition.y, 20 + t);
    EXPECT_EQ(h->parent, &label);
}

TEST_F(labels, VerticalBarScrollsWholeLines)
{
    klabel label;
    label.SetFont(font);
    // The height of 118 less the 18 of the horizontal bar leaves 100 for text.
    label.SetSize(vect2r(400, 100 + 18));  // 5 lines above the horizontal bar
    label.AttachSliders(1, nullptr, nullptr);
    label.SetText(kstring("0\n1\n2\n3\n4\n5\n6\n7"));
    label.UpdateSliders(1, 1);
    kcursor* v = nullptr;
    label.GetSliders(nullptr, &v);
    uint32_t steps = 0;
    // The vertical bar counts from the bottom. Eight lines with five shown give 8 - 5 + 1 = 4
    // steps, and the top of the text is the last position, 3.
    EXPECT_EQ(v->GetValue(&steps), 3u);  // at the top
    EXPECT_EQ(steps, 4u);                // 8 lines, 5 shown
    // Keys are given only while the bar is marked focused, and the flag is cleared afterwards.
    v->focused = 1;
    v->OnKey(81);  // one step down the text
    EXPECT_FLOAT_EQ(label.scroll.y, kLineSkip);
    v->OnKey(82);
    EXPECT_FLOAT_EQ(label.scroll.y, 0);
    v->focused = 0;
}

TEST_F(labels, ShorterTextAfterScrollingShowsFromItsTop)
{
    // Scrolled to the end of eight lines and right along the widest, the
    // label is given two short lines: its bars go back to one step, at the
    // top and at the left, and so does the view, whether the label lays
    // out on demand or keeps its layout.
    for (uint8_t ondemand : {1, 0}) {
        klabel label;
        label.SetFont(font);
        label.SetOptions(0, vect2r(0, 0), ondemand);
        label.SetSize(vect2r(400, 100 + 18));  // 5 lines above the horizontal bar
        label.AttachSliders(1, nullptr, nullptr);
        // The 80-character first line makes the horizontal bar scrollable. Three right and three
        // down presses leave the view scrolled by -3 kWidth and 3 kLineSkip.
        label.SetText(kstring((std::string(80, '0') + "\n1\n2\n3\n4\n5\n6\n7").c_str()));
        label.UpdateSliders(1, 1);
        kcursor *h = nullptr, *v = nullptr;
        label.GetSliders(&h, &v);
        v->focused = h->focused = 1;
        for (int k = 0; k < 3; ++k) {
            h->OnKey(79);  // right while the wide line shows
            v->OnKey(81);
        }
        v->focused = h->focused = 0;
        ASSERT_FLOAT_EQ(label.scroll.y, 3 * kLineSkip);
        ASSERT_FLOAT_EQ(label.scroll.x, -3 * kWidth);

        label.SetText(kstring("a\nb"));
        label.UpdateSliders(1, 1);
        uint32_t steps = 0;
        EXPECT_EQ(v->GetValue(&steps), 0u) << int(ondemand);
        EXPECT_EQ(steps, 1u) << int(ondemand);
        EXPECT_EQ(h->GetValue(&steps), 0u) << int(ondemand);
        EXPECT_EQ(steps, 1u) << int(ondemand);
        EXPECT_FLOAT_EQ(label.scroll.y, 0) << int(ondemand);
        EXPECT_FLOAT_EQ(label.scroll.x, 0) << int(ondemand);
        glyphrecorder rec;
        label.Draw(1);
        // Two glyphs, "a" and "b", mean no line was pushed out of view by the earlier scroll.
        EXPECT_EQ(rec.Drawn().size(), 2u) << int(ondemand);
    }
}

TEST_F(labels, LabelWithoutFontDrawsAndScrollsNothing)
{
    klabel label;
    label.SetSize(vect2r(100, 100));
    label.AttachSliders(1, nullptr, nullptr);
    // With no font no line can be measured, so however long the text, the horizontal bar keeps one
    // step and nothing is drawn.
    label.SetText(kstring("a very long line that would need scrolling\nx\ny\nz"));
    label.UpdateSliders(1, 1);
    kcursor *h = nullptr, *v = nullptr;
    label.GetSliders(&h, &v);
    EXPECT_EQ(h->steps, 1u);
    glyphrecorder rec;
    label.Draw(1);
    EXPECT_TRUE(rec.Drawn().empty());
}

TEST_F(labels, VerticalBarCountsOnlyLinesTheLabelCanShow)
{
    // A label that shows no line (no usable font, or no text) has nothing
    // to scroll: one step, as for a text that fits.
    struct row {
        bool withfont;
        const char* text;
        uint32_t steps;
    } rows[] = {
        {false, "a\nx\ny\nz", 1},
        {true, "", 1},
        {true, "a", 1},
        {true, "0\n1\n2\n3\n4\n5\n6\n7", 4},  // 8 lines, 5 shown
    };
    for (const row& r : rows) {
        klabel label;
        label.SetFont(r.withfont ? font : nullptr);
        label.SetSize(vect2r(400, 100 + 18));
        label.AttachSliders(1, nullptr, nullptr);
        label.SetText(kstring(r.text));
        label.UpdateSliders(1, 1);
        kcursor* v = nullptr;
        label.GetSliders(nullptr, &v);
        EXPECT_EQ(v->steps, r.steps) << r.withfont << " " << r.text;
        // A bar with one step sits at position 0. With four steps it sits at 3, the top of the
        // text.
        EXPECT_EQ(v->position, r.steps - 1) << r.withfont << " " << r.text;
    }
}

TEST_F(labels, HistoryKeepsTheNewest2000Lines)
{
    karchivelabel history;
    history.SetFont(font);
    history.SetSize(vect2r(300, 100));
    // Each append adds one line, so 2005 appends overflow the cap by five. The oldest five, "0" to
    // "4", are dropped, and index 2000 is past the end.
    for (int k = 0; k < 2005; ++k)
        history.AppendText(kstring(std::to_string(k).c_str()));
    EXPECT_EQ(history.LineCount(), 2000);
    EXPECT_STREQ(history.GetLine(0)->c_str(), "5");
    EXPECT_STREQ(history.GetLine(1999)->c_str(), "2004");
    EXPECT_EQ(history.GetLine(2000), nullptr);
}

TEST_F(labels, HistorySplitsAppendedText)
{
    karchivelabel history;
    struct row {
        const char* text;
        std::vector<std::string> lines;
    } rows[] = {{"a\nb", {"a", "b"}}, {"c\n", {"c", ""}}, {"", {""}}};
    std::vector<std::string> expected;
    for (const row& r : rows) {
        history.AppendText(kstring(r.text));
        expected.insert(expected.end(), r.lines.begin(), r.lines.end());
        ASSERT_EQ(history.lines.size(), expected.size()) << r.text;
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(history.GetLine(k)->c_str(), expected[k]);
    }
    // The five lines a, b, c, "" and "" are joined with '\n', giving "a\nb\nc\n\n".
    EXPECT_STREQ(history.GetText()->c_str(), "a\nb\nc\n\n");
    history.Clear();
    EXPECT_TRUE(history.IsEmpty());
}

TEST_F(labels, EmptyHistoryDrawsNothingAndHasOneStep)
{
    karchivelabel history;
    history.SetFont(font);
    history.SetSize(vect2r(300, 100));
    history.AttachSliders(1, nullptr, nullptr);
    history.AppendText(kstring("x\ny\nz\nw\nv\nu\nt"));
    // Clearing after seven lines must bring both bars back to one step as well as remove the text.
    history.Clear();
    kcursor *h = nullptr, *v = nullptr;
    history.GetSliders(&h, &v);
    EXPECT_EQ(h->steps, 1u);
    EXPECT_EQ(v->steps, 1u);
    glyphrecorder rec;
    history.Draw(1);
    EXPECT_TRUE(rec.Drawn().empty());
}

TEST_F(labels, HistoryScrolledRightShowsNewLinesFromTheLeft)
{
    // An appended line puts the horizontal bar back at the left; the view
    // goes with it instead of staying scrolled where the bar is not.
    karchivelabel history;
    history.SetFont(font);
    history.SetSize(vect2r(300, 100));
    history.AttachSliders(1, nullptr, nullptr);
    // The 80-character line makes the horizontal bar long enough for three steps right.
    history.AppendText(kstring((std::string(80, 'w') + "\nb").c_str()));
    kcursor* h = nullptr;
    history.GetSliders(&h, nullptr);
    ASSERT_GT(h->steps, 3u);
    h->focused = 1;
    for (int k = 0; k < 3; ++k)
        h->OnKey(79);
    h->focused = 0;
    ASSERT_FLOAT_EQ(history.scroll.x, -3 * kWidth);
    history.AppendText(kstring("c"));
    EXPECT_EQ(h->position, 0u);
    EXPECT_FLOAT_EQ(history.scroll.x, 0);
    glyphrecorder rec;
    history.Draw(1);
    ASSERT_FALSE(rec.Drawn().empty());
    EXPECT_FLOAT_EQ(rec.Drawn().back().corner.x, kMinX);  // "c" at the left edge
}

TEST_F(labels, HistoryBottomAlignmentAndFollowingTheEnd)
{
    karchivelabel history;
    history.SetFont(font);
    history.SetSize(vect2r(300, 180));  // ten lines of 18
    history.AppendText(kstring("a\nb"));
    glyphrecorder rec;
    history.Draw(1);
    // The two lines end at the bottom of the box.
    EXPECT_EQ(DrawnBaselines(), (std::vector<float>{2 * kLineSkip - kAscent, kLineSkip - kAscent}));
    rec.Drawn().clear();
    history.SetBottomAligned(0);
    history.Draw(1);
    // Without bottom alignment, the same two lines hang from the top at 180, as in a plain label.
    EXPECT_EQ(DrawnBaselines(), (std::vector<float>{180 - kAscent, 180 - kAscent - kLineSkip}));

    // With more lines than fit, the newest ones are shown.
    history.AttachSliders(1, nullptr, nullptr);
    // Appending 'c' to 'z' one line at a time brings the history to 26 lines, more than the box
    // shows.
    for (char c = 'c'; c <= 'z'; ++c)
        history.AppendText(kstring(c));
    rec.Drawn().clear();
    history.Draw(1);
    ASSERT_FALSE(rec.Drawn().empty());
    const rect2r last = rec.Drawn().back().cell;
    // In the synthetic font a glyph's cell lies at kWidth times (code - 32), so this cell is that
    // of 'z'. The newest line was drawn last.
    EXPECT_FLOAT_EQ(last.position.x, kWidth * ('z' - 32));
    kcursor* v = nullptr;
    history.GetSliders(nullptr, &v);
    EXPECT_EQ(v->position, 0u);
    // Position 0 is the bottom of the text, which the history follows. The step count is the lines
    // not shown plus one.
    EXPECT_EQ(v->steps, 26u - history.linecount + 1);
}

#include "kcpstate.h"
#include "kfactories.h"
#include "kwidgetfactories.h"

TEST_F(labels, KeptLayoutHitsOnlyOnLines)
{
    karchivelabel history;  // keeps its layout
    history.SetFont(font);
    history.SetSize(vect2r(300, 180));
    history.SetBottomAligned(0);
    history.SetPosition(vect3r{0, 0, 0});
    history.AppendText(kstring("abc\nde"));
    struct row {
        float x, y;
        bool hit;
    } rows[] = {{4, 180 - kAscent, true}, {23, 180 - kAscent, true}, {30, 180 - kAscent, false},
                {20, 180 - kAscent - kLineSkip, false}, {4, 20, false}};
    for (const row& r : rows) {
        kpick pick;
        pick.Reset(vect3r{r.x, r.y, 10});
        EXPECT_EQ(history.HitTest(pick, false), r.hit) << r.x << "," << r.y;
    }
}

TEST(widgetfactories, MakeEachWidgetFromItsId)
{
    RegisterWidgetFactories();
    struct row {
        uint32_t id;
        bool (*is)(kitem*);
    } rows[] = {{0x100 | 12, [](kitem* i) { return dynamic_cast<ktextbox*>(i) != nullptr; }},
                {0x100 | 13, [](kitem* i) { return dynamic_cast<klabel*>(i) != nullptr; }},
                {0x100 | 22, [](kitem* i) { return dynamic_cast<kcursor*>(i) != nullptr; }},
                {0x100 | 24, [](kitem* i) { return dynamic_cast<kalphabet*>(i) != nullptr; }}};
    for (const row& r : rows) {
        kitem* item = CreateItemById(r.id);
        ASSERT_NE(item, nullptr) << r.id;
        EXPECT_TRUE(r.is(item)) << r.id;
        EXPECT_EQ(item->id, r.id);
        delete item;
    }
}

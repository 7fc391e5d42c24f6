#pragma once
// One item of every factory type with some state of its own, for the record
// round trips and for the record fuzzer's seeds (written by the engine's own
// Store functions).

#include <functional>
#include <ostream>
#include <vector>

#include "kalphabet.h"
#include "kchipitem.h"
#include "kconsole.h"
#include "kcursor.h"
#include "keventitem.h"
#include "kguibutton.h"
#include "kguiquadimg.h"
#include "klabel.h"
#include "kmother.h"
#include "kquadcontainer.h"
#include "ksprite.h"
#include "ktextbox.h"

namespace recordsamples {

constexpr uint8_t kFileFlags = 0x81;  // as LoadFile reads

// A loaded scene container, as one read from a file.
inline kmother* LoadedMother() {
    auto* mother = new kmother(0x10004);
    mother->state = kmother::kLoaded;
    return mother;
}

// A resource of the mother found (or made) by id, as a reading item would.
inline kitem* Resource(kmother& mother, uint32_t id) {
    kfindquery query;
    query.id = id;
    mother.FindOrCreateResource(&mother, query);
    return query.result;
}

// Cells that all differ, so that a reader that swaps or drops one is seen.
inline rect2r DistinctCell(int group, int kind) {
    return rect2r(static_cast<float>(10 * group + 1), static_cast<float>(3 * kind + 2),
                  static_cast<uint16_t>(2 + group), static_cast<uint16_t>(6 + kind));
}

struct row {
    const char* name;
    uint32_t id;
    // Gives the item some state of its own; `mother` is its container.
    std::function<void(kitem&, kmother& mother)> fill;
    const char* missing = nullptr;  // a mend not on this branch yet: skip
};

// Test names and messages show the type's name.
inline void PrintTo(const row& r, std::ostream* out) { *out << r.name; }

inline std::vector<row> Rows() {
    return {
        {"kitem", 0x100, [](kitem&, kmother&) {}},
        {"kpitem", 0x101,
         [](kitem& i, kmother&) {
             auto& p = static_cast<kpitem&>(i);
             p.physflags = 8;
             p.weight = 50;
             p.SetRelativePosition({1, 2, 3});
         }},
        {"kchipitem", 0x102,
         [](kitem& i, kmother& m) {
             auto& c = static_cast<kchipitem&>(i);
             c.frame = 3;
             kfindquery q;
             q.id = 0x207;
             q.result = Resource(m, q.id);
             c.SetSprite(q);
         }},
        {"krecitem", 0x103,
         [](kitem& i, kmother&) {
             auto& r = static_cast<krecitem&>(i);
             r.SetRelativePosition({5, 6, 7});
             r.Adopt(new keventitem(0x30a));
         }},
        {"kmother", 0x104,
         [](kitem& i, kmother&) {
             auto& m = static_cast<kmother&>(i);
             m.state = kmother::kLoaded;
             m.Adopt(new kitem(0x500));
         }},
        {"ksprite", 0x106, [](kitem&, kmother&) {}},
        {"kspritemap", 0x107, [](kitem&, kmother&) {}},
        {"keventitem", 0x10a, [](kitem& i, kmother&) { i.SetRelativePosition({1, 1, 1}); }},
        {"ktextbox", 0x10c,
         [](kitem& i, kmother&) {
             auto& t = static_cast<ktextbox&>(i);
             t.SetSize({120, 40});
             t.SetText(kstring("two\nlines"));
         }},
        {"klabel", 0x10d,
         [](kitem& i, kmother& m) {
             auto& l = static_cast<klabel&>(i);
             l.SetFont(static_cast<kalphabet*>(Resource(m, 0x218)));
             l.SetSize({80, 30});
             l.SetText(kstring("label"));
         }},
        // The three kinds below are never stored as made: stored on purpose.
        // Every stored field away from its default, so that a reader that
        // drops one stores different bytes.
        {"kbutton", 0x10f,
         [](kitem& i, kmother& m) {
             auto& b = static_cast<kbutton&>(i);
             b.loadinformations = 0;
             rect2r rects[10];
             for (int k = 0; k < 10; k++) rects[k] = DistinctCell(k % 5, k);
             b.SetImages(static_cast<ksprite*>(Resource(m, 0x206)), rects, 4, 7, nullptr, nullptr);
             b.SetToggle(1);
             b.state = 2;
             b.SetEnabled(0);
         }},
        {"kguibutton", 0x110,
         [](kitem& i, kmother& m) {
             auto& b = static_cast<kguibutton&>(i);
             b.loadinformations = 0;
             auto* table = new kquadtable();
             table->skin = static_cast<kGUIquadimg*>(Resource(m, 0x219));
             for (int g = 0; g < 4; g++)
                 for (int k = 0; k < kSkinKinds; k++) table->cells[g][k] = DistinctCell(g, k);
             b.SetSkin(table);
             auto* label = new klabel(0x20d);
             label->SetFont(static_cast<kalphabet*>(Resource(m, 0x218)));
             label->SetText(kstring("press"));
             b.SetLabel(label, 2, 3);
             b.SetToggle(1);
             b.state = 3;
             b.SetEnabled(0);
         }},
        {"kconsole", 0x113,
         [](kitem& i, kmother&) {
             auto& c = static_cast<kconsole&>(i);
             c.state = kmother::kLoaded;  // a mother writes itself only when loaded
             c.PrintLine(kstring("history"));
         }},
        // The panel's record is its id alone (padding, offset and skin index
        // are set by its owner, never stored): they are set all the same, so
        // that a record that takes them up has them to read back.
        {"kquadcontainer", 0x114,
         [](kitem& i, kmother&) {
             auto& p = static_cast<kquadcontainer&>(i);
             p.loadinformations = 0;
             const vect2r offset(3, 5);
             p.SetPadding(2, 6, &offset);
             p.SetSkinIndex(4);
         }},
        {"kcursor", 0x116,
         [](kitem& i, kmother& m) {
             auto& s = static_cast<kcursor&>(i);
             s.loadinformations = 0;
             auto* table = new kskintable;
             table->sprite = static_cast<ksprite*>(Resource(m, 0x206));
             for (int g = 0; g < 5; g++)
                 for (int k = 0; k < kSkinKinds; k++) table->cells[g][k] = DistinctCell(g, k);
             s.Configure(150, 7, kcursor::kHorizontal, 5, 24, kcursor::kFromSkin, table);
             s.SetToggle(1);
             s.SetAutoHide(0);
         }},
        {"kalphabet", 0x118,
         [](kitem& i, kmother&) {
             auto& f = static_cast<kalphabet&>(i);
             f.loaded = 1;  // an empty atlas with metrics: enough for the record
             f.lineskip = 17;
             f.ascent = 13;
         }},
        {"kGUIquadimg", 0x119, [](kitem&, kmother&) {}},
        {"ksyncchipitem", 0x142,
         [](kitem& i, kmother& m) {
             // The master is read before the chip that follows it.
             static_cast<ksyncchipitem&>(i).SetMaster(static_cast<kchipitem*>(Resource(m, 0x302)));
         }},
    };
}

}  // namespace recordsamples

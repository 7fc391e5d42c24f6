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
#include "keventitem.h"
#include "kguibutton.h"
#include "klabel.h"
#include "kmother.h"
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
        {"kbutton", 0x10f, [](kitem& i, kmother&) { i.loadinformations = 0; }},
        {"kguibutton", 0x110,
         [](kitem& i, kmother& m) {
             auto& b = static_cast<kguibutton&>(i);
             b.loadinformations = 0;
             auto* label = new klabel(0x20d);
             label->SetFont(static_cast<kalphabet*>(Resource(m, 0x218)));
             label->SetText(kstring("press"));
             b.SetLabel(label, 2, 3);
         }},
        {"kconsole", 0x113,
         [](kitem& i, kmother&) {
             auto& c = static_cast<kconsole&>(i);
             c.state = kmother::kLoaded;  // a mother writes itself only when loaded
             c.PrintLine(kstring("history"));
         }},
        {"kquadcontainer", 0x114, [](kitem& i, kmother&) { i.loadinformations = 0; }},
        {"kcursor", 0x116, [](kitem& i, kmother&) { i.loadinformations = 0; }},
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

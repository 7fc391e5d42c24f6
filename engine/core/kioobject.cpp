/*
 * Gives every scriptable object default behaviour. Its text form is a fixed notice, reading text
 * always succeeds, and storing and reading consume nothing. A small console dispatcher handles one
 * word at a time and returns the index of the next word. "print" and "scan" hand the following
 * word to the virtual PrintCommand and ScanCommand, so subclasses change what those do without
 * changing the dispatch. Replies go to an optional print sink and are dropped when it is null.
 */
#include "kioobject.h"

#include "kprintsink.h"
#include "kstring.h"

kioobject::~kioobject() = default;

// Base objects answer with themselves and ignore the argument.
kioobject* kioobject::Self(uint32_t) { return this; }

const kioobject* kioobject::SelfConst(uint32_t) const { return this; }

kstring& kioobject::ToText(kstring& out, uint32_t) const {
    return out.AssignChars("No string representation of object available");
}

bool kioobject::FromText(const kstring&) { return true; }

int32_t kioobject::Store(kstream&, uint8_t) const { return 0; }

int32_t kioobject::Read(kstream&, int32_t, uint8_t) { return 0; }

namespace {

void PrintTo(kprintsink* console, const kstring& text, uint8_t flags) {
    if (console) console->Print(text, flags);
}

bool WordIs(const kstring* words, uint16_t index, const char* verb) {
    return kstring::Equals(words[index], kstring(verb));
}

}  // namespace

uint16_t kioobject::Command(kprintsink* console, const kstring* words, uint16_t index,
                            uint16_t count) {
    // An exhausted line or a missing word array consumes nothing.
    if (index >= count || words == nullptr) return index;

    if (WordIs(words, index, "print")) {
        if (index + 1 < count) return PrintCommand(console, words, index + 1, count);
        // A bare "print" or "scan" with no argument ends the line by returning count.
        return count;
    }
    if (WordIs(words, index, "scan")) {
        if (index + 1 < count) return ScanCommand(console, words, index + 1, count);
        return count;
    }
    if (WordIs(words, index, "info")) {
        kstring reply;
        reply.Format("This kioobject is stored at address %p.", 80,
                     static_cast<const void*>(this));
        PrintTo(console, reply, kprintflags::Info);
    } else if (WordIs(words, index, "type")) {
        kstring reply;
        // The reply text is fixed, flag and precision included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        reply.Format("This object is an kioobject (typeid %08.8X).", 80, 0x10F11u);
#pragma GCC diagnostic pop
        PrintTo(console, reply, kprintflags::Info);
    } else if (WordIs(words, index, "help")) {
        PrintTo(console, kstring("There is nothing you can change in this object."),
                kprintflags::Help);
    }
    // Any single word, recognised or not, consumes exactly one index, and an index already at
    // kEndOfLine stays there.
    return index == kEndOfLine ? index : static_cast<uint16_t>(index + 1);
}

uint16_t kioobject::PrintCommand(kprintsink* console, const kstring*, uint16_t index, uint16_t) {
    kstring text;
    // ToText is given the format 2, which the base implementation does not read.
    ToText(text, 2);
    PrintTo(console, text, kprintflags::Reply);
    return index;
}

uint16_t kioobject::ScanCommand(kprintsink* console, const kstring* words, uint16_t index,
                                uint16_t count) {
    if (index >= count) return count;
    const bool accepted = FromText(words[index]);
    // The report is printed only when bit 0 of the sink's verbosity is set, but the text is read
    // either way.
    if (console && (console->Verbose() & 1)) {
        kstring report;
        if (accepted)
            report.Format("[scan] command from kioobject %p successfuly read the variable", 120,
                          static_cast<const void*>(this));
        else
            report.Format("[scan] command from kioobject %p was not able to read the variable",
                          120, static_cast<const void*>(this));
        console->Print(report, kprintflags::ScanReport);
    }
    // Scan always consumes one word, whether or not FromText accepted it.
    return static_cast<uint16_t>(index + 1);
}

uint16_t kioobject::StoreCommand(kprintsink*, const kstring*, uint16_t index, uint16_t) {
    return index;
}

uint16_t kioobject::ReadCommand(kprintsink*, const kstring*, uint16_t index, uint16_t) {
    return index;
}

uint32_t kioobject::TypeId() const { return 0x10F11; }

kstring& kioobject::TypeName(kstring& out) const { return out.AssignChars("kioobject"); }

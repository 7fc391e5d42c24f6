/*
 * Implements the resource item, which holds either a value whose kind is picked by its type word
 * or a counted reference to another item. A table gives, per value code, how to make, free,
 * convert to and from text, copy and name that value, and KindOf picks the entry from bits 8 to 15
 * when the by-value bit is set. Text conversion, storing and reading all go through the printer
 * and scanner taken from that entry: a record is the id followed by the value's text in binary
 * string form. The console verbs info, type and help are answered here, and every other word goes
 * to kioobject.
 */
#include "kresource.h"

#include <cstring>

#include "kmatrix.h"
#include "kposition2.h"
#include "kprintsink.h"
#include "kstream.h"
#include "kstring.h"
#include "kvaluetext.h"
#include "rect2r.h"
#include "vect2r.h"
#include "vect3r.h"

namespace {

// How one value code makes, frees, converts and copies its value.
struct valuekind {
    const char* name;  // null: the value object's own type name
    // Copies a source value, or builds a default one from null; the result is freed only through
    // destroy.
    void* (*make)(const void* source);
    void (*destroy)(void* value);
    kresource::scannerfn scanner;
    kresource::printerfn printer;
    void (*copy)(void* destination, const void* value);
    kstring& (*objectname)(kstring& out, const void* value);
};

// Plain values of N bytes: a copy of the source's bytes, zeros without one.
template <typename T>
void* MakePlain(const void* source) {
    T* v = new T{};
    if (source) std::memcpy(v, source, sizeof(T));
    return v;
}
template <typename T>
void DestroyAs(void* value) {
    delete static_cast<T*>(value);
}
template <typename T>
void CopyPlain(void* destination, const void* value) {
    std::memcpy(destination, value, sizeof(T));
}
template <typename T>
constexpr valuekind Plain(const char* name, kresource::scannerfn scan, kresource::printerfn print) {
    return {name, MakePlain<T>, DestroyAs<T>, scan, print, CopyPlain<T>, nullptr};
}

// Value objects: their own text operations and type names.
template <typename T>
void* MakeObject(const void* source) {
    return source ? new T(*static_cast<const T*>(source)) : new T();
}
template <typename T>
void AssignObject(void* destination, const void* value) {
    *static_cast<T*>(destination) = *static_cast<const T*>(value);
}
bool ScanObject(void* value, const kstring& text) {
    return static_cast<kioobject*>(value)->FromText(text);
}
kstring& PrintObject(kstring& out, const void* value) {
    return static_cast<const kioobject*>(value)->ToText(out, 8);
}
kstring& ObjectName(kstring& out, const void* value) {
    return static_cast<const kioobject*>(value)->TypeName(out);
}
template <typename T>
constexpr valuekind Object(void (*copy)(void*, const void*) = AssignObject<T>) {
    return {nullptr, MakeObject<T>, DestroyAs<T>, ScanObject, PrintObject, copy, ObjectName};
}

// A kposition2 copies through CopyFrom, not assignment, which keeps the destination 3 x 2 and
// copies at most six elements.
void CopyPosition(void* destination, const void* value) {
    static_cast<kposition2*>(destination)->CopyFrom(*static_cast<const kposition2*>(value));
}

// The 12-byte value is converted as a vect3r.
bool ScanRaw12(void* value, const kstring& text) {
    // Parsed into a copy, so a failed parse leaves the value as it was.
    vect3r v = *static_cast<vect3r*>(value);
    if (!Vect3rFromText(v, text)) return false;
    *static_cast<vect3r*>(value) = v;
    return true;
}
kstring& PrintRaw12(kstring& out, const void* value) {
    out = Vect3rToText(*static_cast<const vect3r*>(value));
    return out;
}

using namespace kvaluetext;
// Indexed by value code minus one, so code 1 is entry 0; the order fixes what stored type words
// mean.
const valuekind kinds[] = {
    /* 1 */ Object<kmatrix>(),
    /* 2 */ Object<kstring>(),
    /* 3 */ Plain<int32_t>("Sint32", ScanSint32, PrintSint32),
    /* 4 */ Plain<uint32_t>("Uint32", ScanUint32, PrintUint32),
    /* 5 */ Plain<int16_t>("Sint16", ScanSint16, PrintSint16),
    /* 6 */ Plain<uint16_t>("Uint16", ScanUint16, PrintUint16),
    /* 7 */ Plain<int8_t>("Sint8", ScanSint8, PrintSint8),
    /* 8 */ Plain<uint8_t>("Uint8", ScanUint8, PrintUint8),
    /* 9 */ Plain<char>("undefined", ScanChar, PrintChar),
    /* 10 */ Plain<float>("real", ScanReal, PrintReal),
    /* 11 */ Plain<vect3r>("vect3r", ScanRaw12, PrintRaw12),
    /* 12 */ Object<kposition2>(CopyPosition),
    /* 13 */ Object<vect2r>(),
    /* 14 */ Object<rect2r>(),
};

// Example: a type word with the by-value bit and 0x0A00 gives code 10, the float entry; code 0 or
// a code above the table's 14 entries gives null.
const valuekind* KindOf(uint32_t typeword) {
    if (!(typeword & kresource::kByValue)) return nullptr;
    const uint32_t code = (typeword >> 8) & 0xff;
    if (code < 1 || code > sizeof(kinds) / sizeof(kinds[0])) return nullptr;
    return &kinds[code - 1];
}

bool WordIs(const kstring& word, const char* verb) { return kstring::Equals(word, kstring(verb)); }

}  // namespace

// A by-value resource copies the source into a new value; otherwise the source is taken as a kitem
// and gains a reference, which FreeValue releases.
kresource::kresource(uint32_t typeword, const void* source) : kitem(typeword) {
    if (!source) return;
    if (ByValue()) {
        MakeValue(source);
    } else {
        kitem* item = static_cast<kitem*>(const_cast<void*>(source));
        item->AddRef();
        value = item;
    }
}

kresource::~kresource() {
    scanner = nullptr;
    printer = nullptr;
    FreeValue();
}

void kresource::FreeValue() {
    if (!value) return;
    if (ByValue()) {
        // A code with no kind never had a value made, so there is nothing to free then.
        if (const valuekind* kind = KindOf(id)) kind->destroy(value);
    } else {
        static_cast<kitem*>(value)->Release();
    }
    value = nullptr;
}

void kresource::MakeValue(const void* source) {
    const valuekind* kind = KindOf(id);
    if (!kind) return;
    // Made before the old value goes, so a source that is the old value works.
    void* made = kind->make(source);
    FreeValue();
    value = made;
    // The converters follow the kind; MakeValue returns before this for a code with no kind, so
    // such a resource prints and scans nothing.
    scanner = kind->scanner;
    printer = kind->printer;
}

kstring& kresource::ToText(kstring& out, uint32_t) const {
    if (!printer || !value) return out.AssignChars("");
    return printer(out, value);
}

// Parses into a fresh default value and swaps it in only on success, so a bad text keeps the old
// value.
bool kresource::FromText(const kstring& text) {
    const valuekind* kind = KindOf(id);
    if (!scanner || !kind) return false;
    void* fresh = kind->make(nullptr);
    if (!scanner(fresh, text)) {
        kind->destroy(fresh);
        return false;
    }
    FreeValue();
    value = fresh;
    return true;
}

int32_t kresource::Store(kstream& stream, uint8_t) const {
    // Without a printer or a value nothing is written and 0 is returned.
    if (!printer || !value) return 0;
    kstring text;
    printer(text, value);
    stream.WriteLE<uint32_t>(id);
    text.Store(stream, kstoreflags::Binary);
    return 8 + static_cast<int32_t>(text.length);
}

// The id is already consumed, and a resource with id 0 reads nothing. A default value is made
// first; when the text does not scan, that default stays and the bytes consumed are still
// returned.
int32_t kresource::Read(kstream& stream, int32_t available, uint8_t) {
    if (id == 0) return 0;
    MakeValue(nullptr);
    kstring text;
    const int32_t consumed = text.Read(stream, available, kstoreflags::Binary);
    if (consumed < 0) return -1;
    if (scanner && value) scanner(value, text);
    return consumed;
}

uint16_t kresource::Command(kprintsink* console, const kstring* words, uint16_t index,
                            uint16_t count) {
    // With no word left the whole command goes to kioobject.
    if (words == nullptr || index >= count) return kioobject::Command(console, words, index, count);
    const kstring& word = words[index];
    kstring reply;
    if (WordIs(word, "info")) {
        reply.Format("This kresource is stored at address %p.", 80, static_cast<const void*>(this));
        if (console) console->Print(reply, kprintflags::Info);
    } else if (WordIs(word, "type")) {
        kstring name;
        TypeName(name);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        reply.Format("This object is a resource (typeid %08.8X) containing a(n) %s.", 80, id,
                     name.c_str());
#pragma GCC diagnostic pop
        if (console) console->Print(reply, kprintflags::Info);
    } else if (WordIs(word, "help")) {
        if (console)
            console->Print(kstring("You can use the print, scan, store and read commands (without "
                                   "any variable name) on this object."),
                           kprintflags::Help);
    } else {
        return kioobject::Command(console, words, index, count);
    }
    // One word is consumed; an index of kEndOfLine is passed back unchanged.
    return index == kEndOfLine ? index : static_cast<uint16_t>(index + 1);
}

uint16_t kresource::PrintCommand(kprintsink* console, const kstring* words, uint16_t index,
                                 uint16_t count) {
    return kioobject::PrintCommand(console, words, index, count);
}

uint16_t kresource::ScanCommand(kprintsink* console, const kstring* words, uint16_t index,
                                uint16_t count) {
    return kioobject::ScanCommand(console, words, index, count);
}

// A reference resource names the item it holds; a by-value one gives its kind's fixed name, or
// asks a value object for its own, using a temporary default object when none is held yet.
kstring& kresource::TypeName(kstring& out) const {
    if (!ByValue()) {
        if (value) return static_cast<const kitem*>(value)->TypeName(out);
        return out.AssignChars("undefined");
    }
    const valuekind* kind = KindOf(id);
    if (!kind) return out.AssignChars("undefined");
    if (kind->name) return out.AssignChars(kind->name);
    if (value) return kind->objectname(out, value);
    // No value yet: the name of a default object of the kind.
    void* probe = kind->make(nullptr);
    kind->objectname(out, probe);
    kind->destroy(probe);
    return out;
}

bool kresource::CopyValue(void* destination, uint32_t destinationtype) const {
    if (!destination || !value || !ByValue()) return false;
    // Only the by-value bit and the code byte must match; the other bits of the two type words may
    // differ.
    const uint32_t mask = kByValue | 0xff00;
    if ((destinationtype & mask) != (id & mask)) return false;
    const valuekind* kind = KindOf(id);
    if (!kind) return false;
    kind->copy(destination, value);
    return true;
}

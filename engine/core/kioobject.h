#pragma once
// Root of every scriptable engine object: text form, stored form on a
// kstream, the console command operation, a type id and a type name.

#include <cstdint>

class kstring;
class kstream;
class kprintsink;

// Store flags: the byte given to every Store and Read.
namespace kstoreflags {
constexpr uint8_t Binary = 0x80;  // fixed little-endian record; wins over Text
constexpr uint8_t Text = 0x40;    // one text line
constexpr uint8_t OriginA = 0x01;  // origin marks of items
constexpr uint8_t OriginB = 0x02;
constexpr uint8_t NoResourceHeader = 0x04;
}  // namespace kstoreflags

// Index value that ends a console line.
constexpr uint16_t kEndOfLine = 0xffff;

class kioobject {
public:
    kioobject() = default;
    kioobject(const kioobject&) = default;
    kioobject& operator=(const kioobject&) = default;
    virtual ~kioobject();

    virtual kioobject* Self(uint32_t unused = 0);
    virtual const kioobject* SelfConst(uint32_t unused = 0) const;

    // Text form; the format word is passed along by callers and not read.
    virtual kstring& ToText(kstring& out, uint32_t format) const;
    virtual bool FromText(const kstring& text);

    // Stored form. Store returns the bytes written (binary form) or 0 (text
    // form); Read is given the bytes still available in the enclosing record
    // (-1 = unbounded) and returns the bytes consumed, or -1 on failure.
    virtual int32_t Store(kstream& stream, uint8_t flags) const;
    virtual int32_t Read(kstream& stream, int32_t available, uint8_t flags);

    // Console command protocol: handle words[index] (and its arguments) and
    // return the index of the next word to handle; count or 0xffff ends it.
    virtual uint16_t Command(kprintsink* console, const kstring* words, uint16_t index,
                             uint16_t count);
    virtual uint16_t PrintCommand(kprintsink* console, const kstring* words, uint16_t index,
                                  uint16_t count);
    virtual uint16_t ScanCommand(kprintsink* console, const kstring* words, uint16_t index,
                                 uint16_t count);
    // Hooks: Command never dispatches to them.
    virtual uint16_t StoreCommand(kprintsink* console, const kstring* words, uint16_t index,
                                  uint16_t count);
    virtual uint16_t ReadCommand(kprintsink* console, const kstring* words, uint16_t index,
                                 uint16_t count);

    virtual uint32_t TypeId() const;
    virtual kstring& TypeName(kstring& out) const;
};

#pragma once
// kresource: an item holding one value of a declared type, or referring to
// another item. The console keeps its variables in resources and a kmother
// keeps shared resource items of this kind in a list of its own.
//
// The type word is kept in the item id:
//   bits 0-7   0x11 (type code 17 in the low 7 bits)
//   bits 8-15  the value code (kresource::Code*)
//   bit 16     by value: the resource makes and owns its value
// Without bit 16 the resource refers to an item and holds one reference on it.

#include <cstdint>

#include "kitem.h"

class kresource : public kitem {
public:
    // Value codes (bits 8-15 of the type word).
    enum : uint8_t {
        CodeMatrix = 1,
        CodeString = 2,
        CodeSint32 = 3,
        CodeUint32 = 4,
        CodeSint16 = 5,
        CodeUint16 = 6,
        CodeSint8 = 7,
        CodeUint8 = 8,
        CodeChar = 9,
        CodeReal = 10,
        CodeRaw12 = 11,  // three 32-bit words, converted as a vect3r
        CodePosition2 = 12,
        CodeVect2r = 13,
        CodeRect2r = 14,
    };
    static constexpr uint32_t kTypeCode = 0x11;
    static constexpr uint32_t kByValue = 0x10000;
    // The type word of a by-value resource of the code.
    static constexpr uint32_t TypeWord(uint8_t code) {
        return kByValue | (static_cast<uint32_t>(code) << 8) | kTypeCode;
    }

    using scannerfn = bool (*)(void* value, const kstring& text);
    using printerfn = kstring& (*)(kstring& out, const void* value);

    // Owned value (bit 16) or the referred item; null when there is none.
    void* value = nullptr;
    scannerfn scanner = nullptr;
    printerfn printer = nullptr;

    // With bit 16 the value is made from `source` (a pointer to a value of
    // the type, or null for a default value); without it `source` is a
    // kitem that gets one reference.
    explicit kresource(uint32_t typeword, const void* source = nullptr);
    ~kresource() override;

    // Replaces any owned value by a copy of `source` (null: the default
    // value) and sets scanner and printer.
    void MakeValue(const void* source);

    uint8_t ValueCode() const { return static_cast<uint8_t>((id >> 8) & 0xff); }
    bool ByValue() const { return (id & kByValue) != 0; }

    kstring& ToText(kstring& out, uint32_t format) const override;
    // Scans the text into a fresh value; the value is replaced only when the
    // text held one. False without a scanner or when nothing was scanned.
    bool FromText(const kstring& text) override;
    // The type word, then the printed text as a binary kstring, whatever the
    // flags: 8 + the text's length; 0 without a printer.
    int32_t Store(kstream& stream, uint8_t flags) const override;
    // The type word was read by the container. Reads the binary kstring
    // within `available` and scans it; returns the bytes consumed (0 for a
    // type word of 0, -1 when the text cannot be read).
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    uint16_t Command(kprintsink* console, const kstring* words, uint16_t index,
                     uint16_t count) override;
    // "print" and "scan" work on the resource's text form (the item's own
    // verbs address named fields, which a resource has none of).
    uint16_t PrintCommand(kprintsink* console, const kstring* words, uint16_t index,
                          uint16_t count) override;
    uint16_t ScanCommand(kprintsink* console, const kstring* words, uint16_t index,
                         uint16_t count) override;
    uint32_t TypeId() const override { return id & 0xFFFFF; }
    kstring& TypeName(kstring& out) const override;

    // Copies the owned value into the caller's storage, which must hold a
    // value of the same type word (the value code and bit 16): a kmatrix,
    // kstring, kposition2, vect2r, rect2r or vect3r object, or plain bytes
    // of the table's size. Answers whether it copied.
    virtual bool CopyValue(void* destination, uint32_t destinationtype) const;

private:
    void FreeValue();
};

#pragma once
// A plain 3-D point or vector of floats (item positions, every point and
// vector of a simulation description). No virtual operations: free functions
// give it the text form "x;y;z" ("%g") and the 12-byte binary record
// float x, float y, float z.

#include <cstdint>

class kstring;
class kstream;

struct vect3r {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

constexpr uint32_t kVect3rRecordSize = 12;

kstring Vect3rToText(const vect3r& v);
// At least three pieces: reads x, y, z and answers true (a piece that is no
// number leaves its component); fewer: zeroes the vector and answers false.
bool Vect3rFromText(vect3r& v, const kstring& text);
// Binary: the record, answering 12; text: one line, answering 0; neither: -1.
int32_t Vect3rStore(uint8_t flags, kstream& stream, const vect3r& v);
// Binary: the record when 12 bytes are available (-1 = unbounded) and
// present, answering 12, else -1 with v unchanged; text: one line, answering
// 0; neither: -1.
int32_t Vect3rRead(int32_t available, kstream& stream, uint8_t flags, vect3r& v);

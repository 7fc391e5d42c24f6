#pragma once
// What a picture file states about itself, checked before anything decodes
// it. A decoder makes its surface from the header's width and height first
// and only then finds the file too short: a 54-byte BMP header stating
// 16 777 280 x 48 pixels costs 3 GB and a minute and a half before it
// fails. Files are checked here against their length and against the
// largest picture the engine keeps, and refused with the reason.
#include <cstdint>
#include <cstdio>
#include <string>

// The most pixels on a side (the picture record's 16-bit sizes) and in all
// (8192 x 8192: 256 MB once decoded to 32 bits, more than any grid plane
// needs).
constexpr uint64_t kMaxPictureSide = 65535;
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 26;

// Checks the picture in `file` (read from its start; the position is left
// anywhere) whose length is `length` bytes. The formats known are BMP,
// PNG, JPEG and GIF, told by their first bytes, whatever the name: any
// other content is refused (its size could not be checked). A BMP without
// compression must hold all the rows it states; a PNG or a JPEG must not
// state more pixels than its compressed data could ever give; a PNG must
// hold every chunk up to IEND whole, each critical one with its CRC right,
// and a JPEG must reach its end-of-picture marker (a decoder would fill a
// cut picture with grey); every picture is held to the bounds above. False, with `why` saying what the
// header states and what is wrong, when the picture is refused.
bool CheckPictureFile(FILE* file, uint64_t length, std::string& why);

#pragma once
// Opening a file that a user names for reading (a description, a colour
// scale, a picture) without ever waiting on it. Only a regular file is
// opened: a FIFO would block the open until a writer comes, and a device
// such as /dev/zero or a folder never ends as a file does. Anything else is
// refused with what it is, so that the message can say why.
#include <cstdio>
#include <string>

// Opens `path` with `mode` ("r" or "rb") when it names a regular file.
// Null otherwise, with `why` (when given) saying what the path is ("a
// FIFO (named pipe)", "a folder", ...) or why it could not be opened (the
// system's text, such as "No such file or directory"); `notfound` is set
// when nothing exists at the path, so that callers can keep their own
// words for a missing file. The path is looked at before it is opened, and
// the opened file again, so a FIFO put in its place meanwhile is refused
// too; the open itself never blocks.
FILE* OpenReadableFile(const char* path, const char* mode, std::string* why = nullptr,
                       bool* notfound = nullptr);

// What a file of this st_mode is, in words: "a regular file", "a folder",
// "a FIFO (named pipe)", "a character device", "a block device", "a socket",
// "a symbolic link" or "a file of unknown kind".
const char* FileKindText(unsigned mode);

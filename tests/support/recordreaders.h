#pragma once
// One input of the record readers, as the record fuzzer and the record
// regression tests run it: the first byte chooses the reader, the rest is
// the record file, read through a kstream as kmother::LoadFile reads it.
//
// Readers: 0 is LoadFile itself (the whole file, the id first, into a scene
// container of a tree like the program's). The others make an item of one
// factory type inside a loaded scene container, so that its lookups by id
// find or make shared resources as in a read tree, and hand it the file as
// a container hands a child its record (the id already read). With the
// choosing byte's high bit set the reader is given no bound, as a lookup in
// an item archive reads. Whatever was read is then stored again and the
// tree destroyed: both walk the state a reader left behind.

#include <cstdint>
#include <cstdio>
#include <string>

#include "kcore.h"
#include "kfactories.h"
#include "kmother.h"
#include "kstream.h"
#include "kstring.h"

namespace recordreaders {

// The type codes with a factory (the kcore, code 5, stands for the root).
constexpr uint8_t kTypeCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 13, 15, 16, 19, 20, 22, 24, 25, 66};
constexpr int kReaders = 1 + static_cast<int>(sizeof kTypeCodes);

// The reader a choosing byte names: -1 LoadFile, else a type code.
inline int TypeCodeOf(uint8_t choice) {
    const int reader = (choice & 0x7f) % kReaders;
    return reader == 0 ? -1 : kTypeCodes[reader - 1];
}

inline void StoreAgain(const kitem& item, const std::string& folder) {
    kstream out;
    if (out.Open(kopenflags::Writable, kstring((folder + "/again.bin").c_str()))) item.Store(out, 0x81);
}

// Runs one input; `folder` is a private folder for the record file. Answers
// what the reader answered (LoadFile: 1 loaded, -1 refused).
inline int32_t Run(const uint8_t* data, size_t size, const std::string& folder) {
    if (size == 0) return -1;
    RegisterFactories();
    const std::string path = folder + "/record.bin";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    const int typecode = TypeCodeOf(data[0]);
    const bool bounded = (data[0] & 0x80) == 0;
    const auto available = static_cast<int32_t>(bounded ? size - 1 : -1);
    int32_t answer = -1;
    // The root of the program's tree: a kcore holding the root scene.
    auto* core = new kcore(0);
    auto* root = new kmother(1);
    core->Adopt(root);
    root->state = kmother::kLoaded;
    if (typecode < 0) {
        auto* scene = new kmother(0x10004);
        root->Adopt(scene);
        answer = scene->LoadFile(kstring(path.c_str())) ? 1 : -1;
        StoreAgain(*scene, folder);
    } else if (typecode == 5) {
        kstream in;
        if (in.Open(0x8A, kstring(path.c_str()))) answer = core->Read(in, available, 0x81);
        StoreAgain(*core, folder);
    } else if (kitem* item = CreateItemById(0x100u | static_cast<uint32_t>(typecode))) {
        root->Adopt(item);
        item->loadinformations = root->loadinformations;  // as a reading container does
        kstream in;
        if (in.Open(0x8A, kstring(path.c_str()))) answer = item->Read(in, available, 0x81);
        StoreAgain(*item, folder);
    }
    delete core;
    return answer;
}

}  // namespace recordreaders

// Writes the record fuzzer's seeds and the record regression inputs with the
// engine's own Store functions, each file one input of tests/support/
// recordreaders.h: the reader's choosing byte, then the record file.
//   write_record_inputs <seed folder> <regression folder>
// Run it again when a record layout changes (scripts/fuzz documents how).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kchipitem.h"
#include "kconsole.h"
#include "kcore.h"
#include "kfactories.h"
#include "kguibutton.h"
#include "klabel.h"
#include "kmother.h"
#include "kstream.h"
#include "recordreaders.h"
#include "recordsamples.h"

namespace {

using recordsamples::LoadedMother;
using recordsamples::Resource;

constexpr uint8_t kLoadFile = 0;
const char kScratch[] = "/tmp/orvane-record-inputs.bin";

// The choosing byte of the reader of a type code.
uint8_t ChoiceOf(uint32_t typecode) {
    for (int k = 0; k < recordreaders::kReaders - 1; k++)
        if (recordreaders::kTypeCodes[k] == typecode) return static_cast<uint8_t>(k + 1);
    return kLoadFile;
}

std::vector<uint8_t> Stored(const kitem& item) {
    {
        kstream out;
        out.Open(kopenflags::Writable, kstring(kScratch));
        item.Store(out, recordsamples::kFileFlags);
    }
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(kScratch, "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    std::remove(kScratch);
    return bytes;
}

void Write(const std::string& folder, const std::string& name, uint8_t choice, const std::vector<uint8_t>& record,
           size_t skip = 0) {
    const std::string path = folder + "/" + name + ".bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fputc(choice, f);
    if (record.size() > skip) std::fwrite(record.data() + skip, 1, record.size() - skip, f);
    std::fclose(f);
}

// A scene holding the built tree, stored as LoadFile reads it; deleted after.
void WriteScene(const std::string& folder, const std::string& name, kmother* scene) {
    scene->SyncPosition();
    Write(folder, name, kLoadFile, Stored(*scene));
    delete scene;
}

void WriteSeeds(const std::string& folder) {
    // Each type alone, as a container hands it its record (the id read).
    for (const recordsamples::row& r : recordsamples::Rows()) {
        kmother* host = LoadedMother();
        kitem* item = CreateItemById(r.id);
        host->Adopt(item);
        r.fill(*item, *host);
        host->SyncPosition();
        Write(folder, r.name, ChoiceOf(r.id & 0x7f), Stored(*item), 4);
        delete host;
    }
    // Every type together in one scene.
    kmother* scene = LoadedMother();
    for (const recordsamples::row& r : recordsamples::Rows()) {
        kitem* item = CreateItemById(r.id);
        scene->Adopt(item);
        r.fill(*item, *scene);
    }
    WriteScene(folder, "scene", scene);
    // The root with a scene below it.
    {
        kcore core;
        kmother* root = LoadedMother();
        core.Adopt(root);
        root->Adopt(new kpitem(0x201));
        Write(folder, "kcore", ChoiceOf(5), Stored(core));
    }
}

void WriteRegressions(const std::string& folder) {
    // A label resource whose font is made on request while the label is
    // read: nobody but the label holds the font, listed after the label.
    {
        kmother* scene = LoadedMother();
        auto* label = static_cast<klabel*>(Resource(*scene, 0x10d));
        label->SetFont(static_cast<kalphabet*>(Resource(*scene, 0x118)));
        WriteScene(folder, "label_font_made_on_request", scene);
    }
    // A chip resource showing a sprite resource: the sprite goes first.
    {
        kmother* scene = LoadedMother();
        kfindquery sprite;
        sprite.id = 0x106;
        sprite.result = Resource(*scene, sprite.id);
        static_cast<kchipitem*>(Resource(*scene, 0x102))->SetSprite(sprite);
        WriteScene(folder, "chip_resource_showing_a_sprite", scene);
    }
    // A sync chip resource whose master is a chip resource listed before it.
    {
        kmother* scene = LoadedMother();
        auto* master = static_cast<kchipitem*>(Resource(*scene, 0x102));
        static_cast<ksyncchipitem*>(Resource(*scene, 0x142))->SetMaster(master);
        WriteScene(folder, "sync_chip_resource_holding_its_master", scene);
    }
    // A console whose record deletes its own input box and history (id 0).
    {
        kmother* scene = LoadedMother();
        auto* console = new kconsole(0x113);
        scene->Adopt(console);
        console->state = kmother::kLoaded;
        // Its parts write no records: the deleted id 0 then names those
        // that a console read from the record makes for itself.
        console->ReleaseChild(console->input, true);
        console->ReleaseChild(console->history, true);
        console->deletedids = {0};
        WriteScene(folder, "console_deleting_its_input_box", scene);
    }
    // A button label of NaN size.
    {
        kmother* scene = LoadedMother();
        auto* button = new kguibutton(0x110);
        button->loadinformations = 0;
        scene->Adopt(button);
        auto* label = new klabel(0x20d);
        button->SetLabel(label, 1, 1);
        label->size = vect2r(std::nanf(""), std::nanf(""));
        WriteScene(folder, "button_label_of_nan_size", scene);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_record_inputs <seed folder> <regression folder>\n");
        return 2;
    }
    RegisterFactories();
    WriteSeeds(argv[1]);
    WriteRegressions(argv[2]);
    return 0;
}

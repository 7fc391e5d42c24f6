// libFuzzer target of the console language: every input is typed line by
// line into the console of an item tree like the program's (the root scene
// holding the console and, in the model's place (id 2), a plain item), each
// line entered as Return enters it, and then run once more as a script with
// "k execute". The simulation model itself is left out: its solver does not
// link with clang yet (the kernels' target_clones). The
// folder is a private temporary one; inputs naming a path with '/' are
// refused, so nothing outside it is read or written. "k exit" only ends the
// input (the engine's quit flag is caught). Crashes, sanitizer reports,
// leaks, hangs and oversized allocations are findings.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kalphabet.h"
#include "kconsole.h"
#include "kcore.h"
#include "kfactories.h"
#include "kmother.h"
#include "ktextbox.h"
#include "keventitem.h"

namespace {

namespace fs = std::filesystem;

const char kScript[] = "typed.txt";

// The program's tree without a window: kcore, root scene, console with a
// font of metrics only (no glyphs to draw), an item in the model's place.
struct programtree {
    programtree() {
        core = new kcore(0);
        auto* root = new kmother(1);
        core->Adopt(root);
        root->Notify(MsgLoad, core, nullptr);
        font = new kalphabet();
        font->AddRef();
        font->lineskip = 17;
        font->ascent = 13;
        console = new kconsole();
        console->Configure(vect2r{300, 550}, 100, font, font, font, 1);
        root->Adopt(console);
        root->Activate();
        root->Adopt(new keventitem(2));
    }
    ~programtree() {
        font->Release();
        delete core;
    }
    // Enters one line as Return does; false once the engine was told to quit.
    bool Type(const std::string& line) {
        if (core->quit.load()) return false;
        if (!console->input) return false;
        console->input->SetText(kstring(line.c_str()));
        kconsole::OnInputEnter(console->input, console, nullptr);
        return !core->quit.load();
    }
    kcore* core;
    kalphabet* font;
    kconsole* console;
};

void RemoveEverything() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::current_path(), ignored)) fs::remove_all(entry.path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "orvane-console-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    fs::current_path(pattern);
    RegisterFactories();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Paths stay inside the folder; a NUL would end a typed line early.
    if (std::memchr(data, '/', size) != nullptr || std::memchr(data, 0, size) != nullptr) return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        programtree tree;
        size_t start = 0;
        bool going = true;
        while (going && start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            going = tree.Type(text.substr(start, end - start));
            start = end + 1;
        }
        {
            std::ofstream script(kScript, std::ios::binary | std::ios::trunc);
            script << text;
        }
        if (going) tree.Type(std::string("k execute ") + kScript);
    }
    RemoveEverything();
    return 0;
}

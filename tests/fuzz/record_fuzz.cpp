// libFuzzer target of the record readers: the first byte of an input
// chooses the reader (kmother::LoadFile, or one factory type's Read), the
// rest is the record file (tests/support/recordreaders.h). Whatever was
// read is stored again and the tree destroyed. Crashes, sanitizer reports,
// leaks, hangs and oversized allocations are findings.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "recordreaders.h"

namespace {

std::string folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-record-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    recordreaders::Run(data, size, folder);
    return 0;
}

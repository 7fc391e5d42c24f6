// Record files as the record fuzzer runs them (tests/support/
// recordreaders.h). The regression inputs each once read freed memory or
// took a NaN for a size; they must load or be refused as the table says,
// cleanly under the sanitizers, and the tree must go without a fault. The
// fuzzer's seeds, written by the engine's own Store functions, must all be
// read back in full.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "recordreaders.h"
#include "recordsamples.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;

std::string Input(const char* folder, const std::string& name) {
    return tempdir::ReadAll(std::string(ORVANE_TEST_DATA) + "/" + folder + "/" + name + ".bin");
}

// A type whose round trip waits for a mend on another branch
// (recordsamples::row::missing): its seed cannot read back in full yet.
bool WaitsForAMend(const std::string& name) {
    for (const recordsamples::row& r : recordsamples::Rows())
        if (name == r.name) return r.missing != nullptr;
    return false;
}

int32_t RunInput(const std::string& bytes, const tempdir& folder) {
    return recordreaders::Run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), folder.path.string());
}

TEST(RecordInputs, RegressionsLoadOrAreRefusedWithoutAFault) {
    struct row {
        const char* file;
        bool loads;
    } rows[] = {
        // The font, made on request, is held by the label alone.
        {"label_font_made_on_request", true},
        // The sprite resource goes first while a chip resource shows it.
        {"chip_resource_showing_a_sprite", true},
        // The master chip resource goes first while a sync chip holds it.
        {"sync_chip_resource_holding_its_master", true},
        // The console's record deletes its input box and history.
        {"console_deleting_its_input_box", true},
        // A button's label of NaN size is refused.
        {"button_label_of_nan_size", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string bytes = Input("record-regressions", r.file);
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(recordreaders::TypeCodeOf(static_cast<uint8_t>(bytes[0])), -1) << "read through LoadFile";
        tempdir folder;
        EXPECT_EQ(RunInput(bytes, folder), r.loads ? 1 : -1);
    }
}

TEST(RecordInputs, SeedsReadBackInFull) {
    const fs::path seeds = fs::path(ORVANE_TEST_DATA) / "record-seeds";
    int count = 0;
    for (const auto& entry : fs::directory_iterator(seeds)) {
        SCOPED_TRACE(entry.path().filename().string());
        if (WaitsForAMend(entry.path().stem().string())) continue;
        const std::string bytes = tempdir::ReadAll(entry.path().string());
        ASSERT_FALSE(bytes.empty());
        tempdir folder;
        const int32_t answer = RunInput(bytes, folder);
        // LoadFile answers 1; a reader answers the bytes of its record.
        if (recordreaders::TypeCodeOf(static_cast<uint8_t>(bytes[0])) < 0)
            EXPECT_EQ(answer, 1);
        else
            EXPECT_EQ(answer, static_cast<int32_t>(bytes.size() - 1));
        ++count;
    }
    EXPECT_GT(count, 0) << "no seeds in " << seeds;
}

}  // namespace

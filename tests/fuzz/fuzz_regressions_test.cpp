// Replays the committed fuzz regression corpus: every file of tests/fuzz-regressions/<target>/
// goes through the entry its fuzz target drives, and must come back normally (a decoder's
// ImagingError counts as normal; the entry catches it). Anything else thrown fails here; a memory
// fault shows when this runs under AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_entries.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

const fs::path corpus_root = MOSAIKO_FUZZ_REGRESSIONS;

std::vector<fs::path> files_of(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzRegressions : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzRegressions, EveryInputReturnsOrThrowsImagingError) {
    const fuzz::Target& target = GetParam();
    for (const fs::path& file : files_of(corpus_root / target.name)) {
        SCOPED_TRACE(file.string());
        const std::string bytes = test::read_file(file.string());
        try {
            target.run({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        } catch (const std::exception& error) {
            ADD_FAILURE() << "threw " << error.what();
        } catch (...) {
            ADD_FAILURE() << "threw something that is not a std::exception";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(fuzz::targets),
                         [](const ::testing::TestParamInfo<fuzz::Target>& info) {
                             return std::string(info.param.name);
                         });

TEST(FuzzRegressionCorpus, EveryFolderIsNamedAfterATarget) {
    ASSERT_TRUE(fs::is_directory(corpus_root)) << corpus_root;
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus_root)) {
        if (!entry.is_directory()) continue;
        EXPECT_NE(fuzz::find_target(entry.path().filename().string()), nullptr) << entry.path();
    }
}

}  // namespace
}  // namespace mosaiko

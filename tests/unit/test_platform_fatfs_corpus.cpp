// Replays the FAT fuzz target's regression corpus (tests/fuzz/corpus/fatfs)
// in the normal build, so that every image that once crashed, hung or
// slowed the library down stays fixed.
#include "../fuzz/fuzz_fatfs.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

TEST(FatFuzzCorpus, EveryImageIsHandled) {
    std::filesystem::path dir = std::filesystem::path(TW_SOURCE_DIR) / "tests/fuzz/corpus/fatfs";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    size_t replayed = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
        replayed++;
    }
    EXPECT_GT(replayed, 0u);
}

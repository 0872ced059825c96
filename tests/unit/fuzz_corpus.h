// Replays a fuzz target's regression corpus (tests/fuzz/corpus/<name>) in the
// normal build, so that every input that once broke the code stays fixed. The
// including test file compiles the target in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

inline void replay_fuzz_corpus(const char *name) {
    std::filesystem::path dir = std::filesystem::path(TW_SOURCE_DIR) / "tests/fuzz/corpus" / name;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    size_t replayed = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string()[0] == '.') {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
        replayed++;
    }
    EXPECT_GT(replayed, 0u);
}

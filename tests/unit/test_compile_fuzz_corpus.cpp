// Replays the compile fuzzer's regression corpus (tests/fuzz/corpus/compile)
// through the fuzz target itself, which aborts on a compile result that
// breaks the bytecode's structure or on an unexpected exception.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_compile.cpp"

namespace {

TEST(CompileFuzzCorpus, EveryInputCompilesOrFailsCleanly) {
    std::string dir = std::string(TW_SOURCE_DIR) + "/tests/fuzz/corpus/compile/";
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    size_t n = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(dir + e->d_name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string input = bytes.str();
        SCOPED_TRACE(e->d_name);
        LLVMFuzzerTestOneInput((const uint8_t *)input.data(), input.size());
        ++n;
    }
    closedir(d);
    EXPECT_GT(n, 0u);
}

} // namespace

// Replays the lexer and parser fuzzer's regression corpus
// (tests/fuzz/corpus/parse) through the fuzz target itself, which aborts on
// an unexpected exception or a lexer that stops making progress.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// The unit tests' stand-ins for the console and the pieces outside the tree.
#include "tests/unit/errors_test_env.h"

#include "tests/fuzz/fuzz_parse.cpp"

namespace {

TEST(ParseFuzzCorpus, EveryInputParsesOrFailsCleanly) {
    std::string dir = std::string(TW_SOURCE_DIR) + "/tests/fuzz/corpus/parse/";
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

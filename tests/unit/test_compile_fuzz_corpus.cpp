// Replays the compile fuzzer's regression corpus (tests/fuzz/corpus/compile)
// through the fuzz target itself, which aborts on a compile result that
// breaks the bytecode's structure or on an unexpected exception.
#include "tests/fuzz/fuzz_compile.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(CompileFuzzCorpus, EveryInputCompilesOrFailsCleanly) {
    replay_fuzz_corpus("compile");
}

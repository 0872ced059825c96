// Replays the .qvy fuzzer's regression corpus (tests/fuzz/corpus/qvy) through
// the fuzz target itself, which aborts on a crash-worthy result.
#include "tests/fuzz/fuzz_qvy.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(QvyFuzzCorpus, EveryInputLoadsOrFailsCleanly) {
    replay_fuzz_corpus("qvy");
}

// Replays the bitmaptools.readinto fuzzer's regression corpus
// (tests/fuzz/corpus/readinto) through the fuzz target itself.
#include "tests/fuzz/fuzz_readinto.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(ReadintoFuzzCorpus, EveryFileReadsOrFailsCleanly) {
    replay_fuzz_corpus("readinto");
}

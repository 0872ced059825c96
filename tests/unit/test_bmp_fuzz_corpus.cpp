// Replays the BMP reader's fuzz corpus (tests/fuzz/corpus/bmp) through the
// fuzz target itself, which aborts on a crash-worthy result.
#include "tests/fuzz/fuzz_bmp.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(BmpFuzzCorpus, EveryFileParsesOrFailsCleanly) {
    replay_fuzz_corpus("bmp");
}

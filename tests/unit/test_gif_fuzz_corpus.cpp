// Replays the gif fuzzer's regression corpus (tests/fuzz/corpus/gif) through
// the fuzz target itself, which aborts on a crash-worthy result.
#include "tests/fuzz/fuzz_gif.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(GifFuzzCorpus, EveryInputDecodesOrFailsCleanly) {
    replay_fuzz_corpus("gif");
}

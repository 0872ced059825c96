// Replays the jpeg fuzzer's regression corpus (tests/fuzz/corpus/jpeg) through
// the fuzz target itself, which aborts on a crash-worthy result.
#include "tests/fuzz/fuzz_jpeg.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(JpegFuzzCorpus, EveryInputDecodesOrFailsCleanly) {
    replay_fuzz_corpus("jpeg");
}

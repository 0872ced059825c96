// Replays the DEFLATE fuzzer's regression corpus (tests/fuzz/corpus/deflate) through
// the fuzz target itself, which aborts on a crash-worthy result.
#include "tests/fuzz/fuzz_deflate.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(DeflateFuzzCorpus, BothDecodersAgreeOnEveryInput) {
    replay_fuzz_corpus("deflate");
}

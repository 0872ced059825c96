// Replays the JSON fuzzer's regression corpus (tests/fuzz/corpus/json) through
// the fuzz target itself, which aborts on a crash-worthy result.
#include "tests/fuzz/fuzz_json.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(JsonFuzzCorpus, EveryInputLoadsOrFailsCleanly) {
    replay_fuzz_corpus("json");
}

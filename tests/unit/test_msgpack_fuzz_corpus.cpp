// Replays the MessagePack fuzzer's regression corpus (tests/fuzz/corpus/msgpack) through
// the fuzz target itself, which aborts on a crash-worthy result.
#include "tests/fuzz/fuzz_msgpack.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(MsgpackFuzzCorpus, EveryInputUnpacksOrFailsCleanly) {
    replay_fuzz_corpus("msgpack");
}

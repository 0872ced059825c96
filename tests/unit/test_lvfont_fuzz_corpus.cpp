// Replays the on-disk font fuzzer's regression corpus (tests/fuzz/corpus/lvfont)
// through the fuzz target itself, which aborts on a read outside the file or
// a pixel outside its glyph.
#include "tests/fuzz/fuzz_lvfont.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(LvfontFuzzCorpus, EveryInputParsesOrFailsCleanly) {
    replay_fuzz_corpus("lvfont");
}

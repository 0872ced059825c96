// Replays the FAT fuzz target's regression corpus (tests/fuzz/corpus/fatfs)
// in the normal build, so that every image that once crashed, hung or
// slowed the library down stays fixed.
#include "../fuzz/fuzz_fatfs.cpp"

#include "fuzz_corpus.h"

TEST(FatFuzzCorpus, EveryImageIsHandled) {
    replay_fuzz_corpus("fatfs");
}

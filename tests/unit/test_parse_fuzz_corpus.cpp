// Replays the lexer and parser fuzzer's regression corpus
// (tests/fuzz/corpus/parse) through the fuzz target itself, which aborts on
// an unexpected exception or a lexer that stops making progress.

// The unit tests' stand-ins for the console and the pieces outside the tree.
#include "tests/unit/errors_test_env.h"

#include "tests/fuzz/fuzz_parse.cpp"

#include "tests/unit/fuzz_corpus.h"

TEST(ParseFuzzCorpus, EveryInputParsesOrFailsCleanly) {
    replay_fuzz_corpus("parse");
}

// The CPython standard library of this machine as a corpus: every module
// that parses must also compile, except for the checked-in list of modules
// that use a construct the compiler refuses by design
// (tests/unit/compile_corpus_expected.txt, with the reason for each).
#include <ftw.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tests/unit/compile_test_env.h"

namespace {

const char *const CORPUS_ROOT = "/usr/lib/python3.11";

std::vector<std::string> corpus_files;

int collect_file(const char *path, const struct stat *, int type, struct FTW *) {
    std::string p = path;
    if (type == FTW_F && p.size() > 3 && p.compare(p.size() - 3, 3, ".py") == 0) {
        corpus_files.push_back(p);
    }
    return 0;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(CompileTest, StandardLibraryCompilesWhereItParses) {
    corpus_files.clear();
    if (nftw(CORPUS_ROOT, collect_file, 16, FTW_PHYS) != 0 || corpus_files.empty()) {
        GTEST_SKIP() << "no CPython library at " << CORPUS_ROOT;
    }
    std::sort(corpus_files.begin(), corpus_files.end());

    // path (below the root) -> the compile error it is expected to raise
    std::map<std::string, std::string> expected;
    std::istringstream list(read_file(std::string(TW_SOURCE_DIR) + "/tests/unit/compile_corpus_expected.txt"));
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        expected[line.substr(0, tab)] = line.substr(tab + 1);
    }

    size_t parsed = 0;
    std::map<std::string, std::string> failed;
    for (const std::string &path : corpus_files) {
        std::string src = read_file(path);
        std::string rel = path.substr(strlen(CORPUS_ROOT) + 1);
        nlr_buf_t nlr;
        // Volatile: it changes after nlr_push and is read after a jump back.
        volatile bool parse_ok = false;
        if (nlr_push(&nlr) == 0) {
            qv_lexer_t *lex = qv_lexer_new_from_str_len(qstr_from_str("<corpus>"), src.data(), src.size(),
                                                        QV_READER_MEM_NOT_OWNED);
            qv_parse_tree_t tree = qv_parse(lex, QV_PARSE_FILE_INPUT);
            parse_ok = true;
            ++parsed;
            qv_module_context_t context;
            qv_compile_to_raw_code(&tree, qstr_from_str("<corpus>"), false, &context);
            nlr_pop();
        } else if (parse_ok) {
            qv_obj_t exc = (qv_obj_t)(uintptr_t)nlr.ret_val;
            std::string text;
            qv_print_t print = compile_test_sink(&text);
            qv_obj_print_helper(&print, exc, PRINT_STR);
            failed[rel] = std::string(qstr_str(qv_obj_get_type(exc)->name)) + ": " + text;
        }
        gc_collect();
    }
    // Most of the library is in the accepted language.
    EXPECT_GT(parsed, corpus_files.size() * 8 / 10);
    for (const auto &f : failed) {
        auto e = expected.find(f.first);
        EXPECT_TRUE(e != expected.end() && e->second == f.second) << f.first << ": " << f.second;
    }
    // A listed module that this machine's library lacks (a smaller Debian
    // install leaves out distutils and ensurepip) proves nothing either way.
    std::set<std::string> present;
    for (const std::string &path : corpus_files) {
        present.insert(path.substr(strlen(CORPUS_ROOT) + 1));
    }
    for (const auto &e : expected) {
        if (present.count(e.first) != 0) {
            EXPECT_TRUE(failed.count(e.first) != 0) << e.first << " now compiles";
        }
    }
}

} // namespace

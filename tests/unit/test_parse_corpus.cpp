// Every .py file of CPython's own standard library on this machine is lexed
// and parsed as a module. The test reports how many parse and lists the
// failures with their first error; each failure must be on the allow-list
// below with the construct that this interpreter leaves out, and a listed
// file that parses now must leave the list.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/parser_test_env.h"
#include "tests/unit/python_oracle.h"

namespace {

// The constructs of the full language that the grammar leaves out.
const char *const POSONLY = "positional-only parameters (/ in a parameter list)";
// These texts are only printed beside an allowed failure. They are not compared with the error
// itself, so a listed file that starts failing for another reason still passes.
const char *const DICT_UNPACK = "** unpacking inside a dict display";
const char *const SET_UNPACK = "* unpacking inside a set display";
const char *const NESTED_FSTRING = "an f-string inside an f-string's replacement field";

// Files that fail, by path below the library directory, with the construct
// their first error is at. (With those constructs rewritten away, every file
// of the library parses.)
const std::map<std::string, std::string> allowed_failures = {
    {"_collections_abc.py", POSONLY},
    {"_py_abc.py", POSONLY},
    {"_threading_local.py", POSONLY},
    {"abc.py", POSONLY},
    {"asyncio/threads.py", POSONLY},
    {"bdb.py", POSONLY},
    {"cProfile.py", POSONLY},
    {"collections/__init__.py", POSONLY},
    {"concurrent/futures/_base.py", POSONLY},
    {"concurrent/futures/process.py", POSONLY},
    {"concurrent/futures/thread.py", POSONLY},
    {"contextlib.py", POSONLY},
    {"curses/__init__.py", POSONLY},
    {"dataclasses.py", NESTED_FSTRING},
    {"datetime.py", POSONLY},
    {"distutils/_msvccompiler.py", DICT_UNPACK},
    {"functools.py", POSONLY},
    {"hashlib.py", POSONLY},
    {"inspect.py", POSONLY},
    {"lib2to3/pgen2/tokenize.py", DICT_UNPACK},
    {"multiprocessing/dummy/__init__.py", POSONLY},
    {"multiprocessing/managers.py", POSONLY},
    {"multiprocessing/pool.py", POSONLY},
    {"operator.py", POSONLY},
    {"pdb.py", DICT_UNPACK},
    {"pickle.py", POSONLY},
    {"profile.py", POSONLY},
    {"random.py", POSONLY},
    {"statistics.py", POSONLY},
    {"string.py", POSONLY},
    {"test/support/import_helper.py", SET_UNPACK},
    {"test/support/interpreters.py", POSONLY},
    {"test/support/script_helper.py", POSONLY},
    {"threading.py", POSONLY},
    {"tomllib/_parser.py", POSONLY},
    {"trace.py", POSONLY},
    {"traceback.py", POSONLY},
    {"typing.py", POSONLY},
    {"unittest/async_case.py", POSONLY},
    {"unittest/case.py", POSONLY},
    {"unittest/mock.py", POSONLY},
    {"urllib/request.py", DICT_UNPACK},
    {"weakref.py", POSONLY},
    {"wsgiref/types.py", POSONLY},
    {"xml/etree/ElementTree.py", DICT_UNPACK},
    {"xml/sax/saxutils.py", DICT_UNPACK},
    {"zoneinfo/_zoneinfo.py", POSONLY},
};

// Asks the interpreter where its os module lies, since the path differs between installations. An
// empty string means failure, which the caller turns into a test failure.
std::string stdlib_dir() {
    FILE *pipe = popen("/usr/bin/python3 -c 'import os; print(os.path.dirname(os.__file__))'", "r");
    if (pipe == nullptr) {
        return "";
    }
    char buf[512] = {};
    // popen starts a shell, so it succeeds even when python3 does not exist; the missing output is
    // what shows up here.
    if (fgets(buf, sizeof(buf), pipe) == nullptr) {
        buf[0] = 0;
    }
    pclose(pipe);
    std::string dir = buf;
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) {
        dir.pop_back();
    }
    return dir;
}

// Walks the tree depth first and collects paths relative to the library root. rel is either empty
// or ends in a slash, so "asyncio/" and "threads.py" give "asyncio/threads.py", the same form as
// the keys of allowed_failures. A directory that cannot be opened is skipped. Entries come in no
// fixed order, so the caller sorts them.
void find_sources(const std::string &dir, const std::string &rel, std::vector<std::string> *out) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // Skipping "." and ".." keeps the recursion finite, and the two package directories hold
        // installed packages rather than the standard library.
        if (name == "." || name == ".." || name == "__pycache__" || name == "site-packages" ||
            name == "dist-packages") {
            continue;
        }
        std::string path = dir + "/" + name;
        struct stat st;
        // lstat looks at the link itself where stat would follow it. Leaving links out avoids
        // cycles and files counted twice.
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            find_sources(path, rel + name + "/", out);
        } else if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0) {
            out->push_back(rel + name);
        }
    }
    closedir(d);
}

// Appends to data, so the caller passes an empty string. Binary mode hands the parser the exact
// bytes, line endings included.
bool read_file(const std::string &path, std::string *data) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        data->append(buf, n);
    }
    fclose(f);
    return true;
}

// A fresh heap for every file, large enough for the biggest sources.
class ParseCorpusTest : public ::testing::Test {
protected:
    // The heap is not set up here but in parse_error, because one test parses many files.
    void SetUp() override {
        use_thread_stack();
    }

    // "" when the source parses, else the description of the first error.
    std::string parse_error(const std::string &src) {
        // Each call starts with the whole array as a new heap and sets up the interned strings
        // again, so a result does not depend on the files parsed earlier.
        gc_init(heap_, heap_ + sizeof(heap_));
        qstr_init();
        QV_STATE_VM(qv_optimise_value) = 0;
        std::string error;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            qv_parse_tree_t tree = qv_parse(new_test_lexer(src), QV_PARSE_FILE_INPUT);
            qv_parse_tree_clear(&tree);
            nlr_pop();
        } else {
            // ret_val holds the raised exception object, which lives in the heap that gc_deinit
            // ends below. It has to become text first; the std::string is outside that heap and
            // survives.
            error = describe_exception((qv_obj_t)(uintptr_t)nlr.ret_val);
        }
        gc_deinit();
        return error;
    }

private:
    // 48 << 20 is 50331648 bytes, or 48 MiB, far too large for a stack frame and hence static. All
    // calls share this one array, so parse_error must not run on two threads at once.
    alignas(16) static inline byte heap_[48 << 20];
};

TEST_F(ParseCorpusTest, StandardLibraryParses) {
    std::string root = stdlib_dir();
    ASSERT_FALSE(root.empty()) << "cannot ask /usr/bin/python3 for its library directory";
    std::vector<std::string> files;
    find_sources(root, "", &files);
    std::sort(files.begin(), files.end());
    // Guards against a pass that proves nothing, as a wrong directory would yield few files or
    // none.
    ASSERT_GT(files.size(), 100u) << "no standard library under " << root;

    size_t parsed = 0;
    std::vector<std::string> unexpected;
    std::vector<std::string> stale;
    // The loop goes over the files found, not over the allow-list, so an entry for a file that
    // this Python does not ship goes unnoticed.
    for (const std::string &rel : files) {
        std::string src;
        ASSERT_TRUE(read_file(root + "/" + rel, &src)) << rel;
        std::string error = parse_error(src);
        // Together with the error this gives four outcomes: parsed and unlisted is good, parsed
        // and listed is stale, failed and listed is only printed, failed and unlisted is
        // unexpected.
        auto allowed = allowed_failures.find(rel);
        if (error.empty()) {
            ++parsed;
            if (allowed != allowed_failures.end()) {
                stale.push_back(rel);
            }
        } else {
            printf("  %s: %s%s\n", rel.c_str(), error.c_str(),
                   allowed != allowed_failures.end() ? (" [allowed: " + allowed->second + "]").c_str() : "");
            if (allowed == allowed_failures.end()) {
                unexpected.push_back(rel + ": " + error);
            }
        }
    }
    printf("%u of %u standard library files under %s parse\n", (unsigned)parsed, (unsigned)files.size(),
           root.c_str());
    // Reported after the loop, so one run lists every offending file below the summary.
    for (const std::string &u : unexpected) {
        ADD_FAILURE() << "fails without a reason on the allow-list: " << u;
    }
    for (const std::string &s : stale) {
        ADD_FAILURE() << "parses now, remove it from the allow-list: " << s;
    }
}

// A file's first error hides the rest of it, so the library is also parsed
// as CPython rewrites it with the left-out constructs replaced (its ast
// module, unparsed): then every file must parse.
TEST_F(ParseCorpusTest, StandardLibraryParsesWithoutTheLeftOutConstructs) {
    // Positional-only parameters move to the front of the ordinary ones, so def f(a, /, b) becomes
    // def f(a, b); defaults stay matched because ast keeps one list for both. In ast a None key
    // marks ** in a dict display. Such displays become empty calls, f-strings plain constants and
    // match statements pass. Children are visited before a display is judged, so nested constructs
    // are rewritten too. Assigning to dirs[:] changes the list in place, which is how os.walk is
    // told to skip directories. Each record is path, 0x1f, source, 0x1e.
    const char *script = R"PY(
import ast, os, sys
class LeaveOut(ast.NodeTransformer):
    def visit_arguments(self, a):
        self.generic_visit(a)
        a.args = a.posonlyargs + a.args
        a.posonlyargs = []
        return a
    def visit_Dict(self, d):
        self.generic_visit(d)
        return ast.Call(ast.Name('dict', ast.Load()), [], []) if None in d.keys else d
    def visit_Set(self, s):
        self.generic_visit(s)
        return ast.Call(ast.Name('set', ast.Load()), [], []) if any(isinstance(e, ast.Starred) for e in s.elts) else s
    def visit_JoinedStr(self, j):
        return ast.Constant('f-string')
    def visit_Match(self, m):
        return ast.Pass()
root = os.path.dirname(os.__file__)
out = sys.stdout
for d, dirs, files in os.walk(root):
    dirs[:] = sorted(x for x in dirs if x not in ('__pycache__', 'site-packages', 'dist-packages'))
    for f in sorted(files):
        if f.endswith('.py') and not os.path.islink(os.path.join(d, f)):
            tree = LeaveOut().visit(ast.parse(open(os.path.join(d, f), 'rb').read()))
            out.write(os.path.relpath(os.path.join(d, f), root) + '\x1f' + ast.unparse(ast.fix_missing_locations(tree)) + '\x1e')
)PY";
    std::string sources;
    ASSERT_TRUE(run_python_oracle(script, "", &sources)) << sources.substr(0, 2000);
    size_t count = 0;
    for (size_t start = 0, end; (end = sources.find('\x1e', start)) != std::string::npos; start = end + 1) {
        size_t sep = sources.find('\x1f', start);
        // The path separator must lie within the current record; a missing one gives npos, or a
        // position in a later record, and fails here too.
        ASSERT_LT(sep, end);
        std::string rel = sources.substr(start, sep - start);
        // Takes the text between the two separators. For a record with the path a.py and the
        // source x, sep is 4 and end is 6, so one character is read from position 5.
        std::string error = parse_error(sources.substr(sep + 1, end - sep - 1));
        // No allow-list applies here: an error means a construct that the script does not replace.
        EXPECT_EQ(error, "") << rel;
        ++count;
    }
    printf("%u rewritten standard library files parse\n", (unsigned)count);
    EXPECT_GT(count, 100u);
}

} // namespace

// The drive from Python, as the board runs it: filesystem_init over a flash
// image, programs using open, os and storage, and the image judged by the
// real tools (fsck.fat, mtools) and by CPython doing the same on a host
// folder.
#include "drive_test_env.h"

#include <set>
#include "supervisor/shared/settings.h"
#include "supervisor/usb.h"

using namespace drivetest;

// Until the settings reader and the USB layer are linked in with the drive:
// no setting is ever found, and the USB host is never connected.
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    return SETTINGS_ERR_NOT_FOUND;
}
void usb_disconnect(void) {
}

namespace {

TEST(DriveStartup, BlankFlashBecomesTheStarterDrive) {
    REQUIRE_FAT_TOOLS();
    std::string image = blank_image("starter.bin");
    BootResult first = boot(image, {.code = "print(open('/code.py').read())"});
    ASSERT_TRUE(first.mounted) << first.out;
    EXPECT_EQ(first.out, "print(\"Hello World!\")\n\n");
    EXPECT_FSCK_CLEAN(image);
    Tree tree = read_tree_mtools(image);
    Tree want = {
        {"/.fseventsd/", ""},
        {"/.fseventsd/no_log", ""},
        {"/.metadata_never_index", ""},
        {"/.Trashes", ""},
        {"/.Trash-1000", ""},
        {"/sd/", ""},
        {"/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n"},
        {"/settings.toml", ""},
        {"/code.py", "print(\"Hello World!\")\n"},
        {"/lib/", ""},
    };
    EXPECT_EQ(tree_diff(want, tree), "");
    EXPECT_NE(mtools("mlabel", image, "-s ::").out.find("TARNWICKY"), std::string::npos);

    // Later boots mount it as it is, without erasing anything.
    BootResult second = boot(image, {.code = "import os\nprint(sorted(os.listdir('/')))"});
    ASSERT_TRUE(second.mounted) << second.out;
    EXPECT_EQ(second.init.erases, 0);
    EXPECT_EQ(second.total.erases, 0);
    EXPECT_EQ(second.out, "['.Trash-1000', '.Trashes', '.fseventsd', '.metadata_never_index', 'code.py', 'lib', 'sd', "
                          "'settings.toml']\n");
}

} // namespace

namespace {

// Runs the script with CPython in a host folder: its output.
std::string cpython_in(const std::string &dir, const std::string &script) {
    std::string path = temp_path("oracle.py");
    write_host_file(path, script);
    CommandResult r = run("cd " + quote(dir) + " && /usr/bin/python3 " + quote(path));
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

// The subtree under prefix (a folder path ending in "/"), with paths made
// relative to it.
Tree subtree(const Tree &tree, const std::string &prefix) {
    Tree out;
    for (const auto &[path, data] : tree) {
        if (path.rfind(prefix, 0) == 0 && path != prefix) out[path.substr(prefix.size() - 1)] = data;
    }
    return out;
}

// File and folder work that the board and CPython must agree on, in output
// and in what is left on the drive: writes in every mode, seeks, reads of
// every kind, renames over files, removals, and each refusal with its errno.
const char *const FILE_WORK = R"PY(
import os
def show(label, f):
    try:
        print(label, f())
    except OSError as e:
        print(label, 'OSError', e.errno)
    except ValueError:
        print(label, 'ValueError')
os.mkdir('work')
os.mkdir('work/docs')
with open('work/docs/a.txt', 'w') as f:
    print(f.write('hello λ\n'), f.write('second line\n'))
with open('work/docs/a.txt', 'a') as f:
    f.write('third\nno newline')
with open('work/docs/a.txt') as f:
    print(repr(f.readline()), repr(f.read(3)), repr(f.readline()))
    print([line for line in f])
with open('work/docs/a.txt') as f:
    print(f.readlines())
print(open('work/docs/a.txt', 'rb').read(9))
with open('work/big.bin', 'wb') as f:
    for i in range(40):
        f.write(bytes([(i * 7 + k) % 256 for k in range(256)]))
with open('work/big.bin', 'r+b') as f:
    print(f.seek(1000), f.write(b'XYZ'), f.tell())
    print(f.seek(-5, 2), f.read())
    f.seek(998)
    buf = bytearray(7)
    print(f.readinto(buf), bytes(buf))
with open('work/new.txt', 'x') as f:
    f.write('exclusive')
with open('work/new.txt', 'r+') as f:
    f.write('EX')
print(open('work/new.txt').read())
with open('work/trunc.txt', 'w+') as f:
    f.write('abcdef')
    f.seek(2)
    print(f.read())
os.rename('work/docs/a.txt', 'work/docs/c.txt')
with open('work/docs/old.txt', 'w') as f:
    f.write('to be replaced')
os.rename('work/docs/c.txt', 'work/docs/old.txt')
os.mkdir('work/empty')
os.mkdir('work/gone')
os.rmdir('work/gone')
with open('work/gone.txt', 'w') as f:
    f.write('x')
os.remove('work/gone.txt')
show('rename onto a folder', lambda: os.rename('work/big.bin', 'work/empty'))
show('remove a folder', lambda: os.remove('work/docs'))
show('rmdir a file', lambda: os.rmdir('work/big.bin'))
show('open missing', lambda: open('work/missing.txt'))
show('open in missing folder', lambda: open('work/nope/x.txt', 'w'))
show('mkdir existing', lambda: os.mkdir('work/docs'))
show('exclusive existing', lambda: open('work/new.txt', 'x'))
show('stat missing', lambda: os.stat('work/missing'))
show('listdir missing', lambda: os.listdir('work/missing'))
show('remove missing', lambda: os.remove('work/missing'))
for mode in ['rw', 'rr', 'r+b+', 'rz', '', 'bt', 'wa']:
    show('mode ' + repr(mode), lambda: open('work/new.txt', mode))
f = open('work/new.txt')
f.close()
f.close()
show('read closed', lambda: f.read())
print(sorted(os.listdir('work')), sorted(os.listdir('work/docs')))
for name in ['work/big.bin', 'work/docs', 'work/new.txt']:
    st = os.stat(name)
    print(name, st[0] & 0xF000, st[6] if st[0] & 0x8000 else '-')
os.chdir('work/docs')
print(os.getcwd()[-10:], sorted(os.listdir('..')), open('old.txt').read()[:5])
os.chdir('../..')
print(sorted(os.listdir('work/empty')))
)PY";

TEST(DrivePython, FileWorkMatchesCPythonAndTheTools) {
    REQUIRE_FAT_TOOLS();
    std::string image = blank_image("work.bin");
    BootResult board = boot(image, {.code = FILE_WORK});
    ASSERT_TRUE(board.mounted);
    std::string host_dir = temp_path("work-host");
    std::filesystem::remove_all(host_dir);
    std::filesystem::create_directories(host_dir);
    EXPECT_EQ(board.out, cpython_in(host_dir, FILE_WORK));
    EXPECT_FSCK_CLEAN(image);
    Tree host = read_tree_host(host_dir);
    EXPECT_EQ(tree_diff(subtree(host, "/work/"), subtree(read_tree_mtools(image), "/work/")), "");
}

} // namespace

namespace {

std::string pseudo_random_bytes(size_t n, uint32_t seed) {
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u | 1;
    for (char &c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = (char)x;
    }
    return s;
}

// What a host puts on the drive, Python reads with the same bytes: it copies
// each file, and the copies must equal the originals.
TEST(DrivePython, ReadsWhatTheHostWrote) {
    REQUIRE_FAT_TOOLS();
    std::string image = blank_image("host-written.bin");
    ASSERT_TRUE(boot(image, {}).mounted);
    std::string dir = temp_path("host-files");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/A Long Folder Name");
    Tree files = {
        {"/empty.txt", ""},
        {"/A Long Folder Name/Mixed Case File.bin", pseudo_random_bytes(70000, 1)},
        {"/A Long Folder Name/crlf.txt", "one\r\ntwo\r\n"},
        {"/odd.dat", pseudo_random_bytes(513, 2)},
    };
    for (const auto &[path, data] : files) write_host_file(dir + path, data);
    CommandResult put = run("mcopy -s -i " + quote(image) + " " + quote(dir + "/A Long Folder Name") + " " +
                            quote(dir + "/empty.txt") + " " + quote(dir + "/odd.dat") + " ::");
    ASSERT_EQ(put.status, 0) << put.out;
    const char *copy_all = R"PY(
import os
def copy(folder):
    for name in sorted(os.listdir(folder)):
        path = folder + '/' + name
        if os.stat(path)[0] & 0x4000:
            copy(path)
        elif path.startswith('/host/'):
            with open(path, 'rb') as src, open('/copies/' + path[6:].replace('/', '_'), 'wb') as dst:
                dst.write(src.read())
os.mkdir('/copies')
os.mkdir('/host')
for name in ['A Long Folder Name', 'empty.txt', 'odd.dat']:
    os.rename('/' + name, '/host/' + name)
copy('/host')
print(sorted(os.listdir('/host/A Long Folder Name')))
)PY";
    BootResult r = boot(image, {.code = copy_all});
    EXPECT_EQ(r.out, "['Mixed Case File.bin', 'crlf.txt']\n");
    EXPECT_FSCK_CLEAN(image);
    Tree tree = read_tree_mtools(image);
    for (const auto &[path, data] : files) {
        std::string copy = "/copies/" + path.substr(1);
        std::replace(copy.begin() + 8, copy.end(), '/', '_');
        EXPECT_TRUE(tree.count(copy) && tree[copy] == data) << copy;
        EXPECT_TRUE(tree.count("/host" + path) && tree["/host" + path] == data) << path;
    }
}

} // namespace

namespace {

// A write-and-flush sequence: each step ends with its files closed (so
// flushed to flash) and prints "done N" once they are.
const char *const CUT_STEPS_PRELUDE = R"PY(
import os
def data(n, s):
    return bytes((i * s + s) % 251 for i in range(n))
def write(path, payload, mode='wb', seek=None):
    with open(path, mode) as f:
        if seek is not None:
            f.seek(seek)
        f.write(payload)
def step(n, fn):
    fn()
    print('done', n)
)PY";

const char *const CUT_STEPS[] = {
    "write('/a.bin', data(3000, 1))",
    "write('/b.bin', data(9000, 2))",
    "write('/a.bin', data(700, 3), 'r+b', 1000)",
    "os.mkdir('/dir')",
    "write('/dir/c.txt', data(5000, 4))",
    "write('/b.bin', data(2000, 5), 'ab')",
    "os.rename('/a.bin', '/dir/a2.bin')",
    "os.remove('/b.bin')",
    "write('/dir/c.txt', data(100, 6))",
};
constexpr size_t CUT_STEP_COUNT = sizeof CUT_STEPS / sizeof CUT_STEPS[0];

std::string cut_program(size_t steps) {
    std::string code = CUT_STEPS_PRELUDE;
    for (size_t i = 0; i < steps; ++i) {
        code += "step(" + std::to_string(i + 1) + ", lambda: " + CUT_STEPS[i] + ")\n";
    }
    return code;
}

// The number of the last step that printed "done".
size_t last_done(const std::string &out) {
    size_t last = 0;
    for (size_t at = out.find("done "); at != std::string::npos; at = out.find("done ", at + 1)) {
        last = std::stoul(out.substr(at + 5));
    }
    return last;
}

std::string state_of(const Tree &tree, const std::string &path) {
    auto it = tree.find(path);
    return it == tree.end() ? std::string("<absent>") : "=" + it->second;
}

// A rename into another folder writes the new entry before it clears the
// old one (the FAT library's order, which never loses the file), and the two
// entries lie in different flash pages: a cut between the two page rewrites
// leaves the file under both names, which fsck reports as shared clusters.
constexpr size_t RENAME_STEP = 7;
bool rename_window(const std::string &line) {
    static const std::regex allowed[] = {
        std::regex(R"(^\s+share clusters\.$)"),
        std::regex(R"(^\s+Truncating second to 0 bytes\.$)"),
        std::regex(R"(^\s+File size is \d+ bytes, cluster chain length is 0 bytes\.$)"),
    };
    for (const std::regex &r : allowed) {
        if (std::regex_match(line, r)) return true;
    }
    return false;
}

// Power cuts at every program and every erase of the sequence, including
// each one inside a page rewrite: the drive mounts at the next boot, fsck
// finds nothing worse than lost space, and every path holds what it held
// after the last step that finished or, for the step that was running,
// what it holds after that step.
TEST(DrivePowerCut, EveryProgramAndEraseOfASequence) {
    REQUIRE_FAT_TOOLS();
    std::string base = blank_image("cut-base.bin");
    ASSERT_TRUE(boot(base, {}).mounted);
    // The truth after each step: the steps run without a cut.
    std::vector<Tree> models = {read_tree_mtools(base)};
    std::string image = temp_path("cut.bin");
    long ops = 0;
    for (size_t steps = 1; steps <= CUT_STEP_COUNT; ++steps) {
        copy_image(base, image);
        BootResult r = boot(image, {.code = cut_program(steps)});
        ASSERT_EQ(last_done(r.out), steps) << r.out;
        EXPECT_FSCK_CLEAN(image);
        models.push_back(read_tree_mtools(image));
        ops = r.total.programs + r.total.erases;
    }
    std::string program = cut_program(CUT_STEP_COUNT);
    for (long k = 0; k < ops; ++k) {
        SCOPED_TRACE("power cut after " + std::to_string(k) + " of " + std::to_string(ops) + " operations");
        copy_image(base, image);
        BootResult cut = boot(image, {.code = program, .cut_after = k});
        size_t done = last_done(cut.out);
        BootResult after = boot(image, {.create_allowed = false});
        ASSERT_TRUE(after.mounted);
        int status;
        std::vector<std::string> findings = fsck_findings(image, &status);
        for (const std::string &line : findings) {
            EXPECT_TRUE(benign(line) || (done + 1 == RENAME_STEP && rename_window(line)))
                << "during step " << done + 1 << ": " << line << "\n" << join(findings);
        }
        Tree got = read_tree_mtools(image);
        const Tree &before = models[done];
        const Tree &next = models[done < CUT_STEP_COUNT ? done + 1 : done];
        std::set<std::string> paths;
        for (const Tree *t : std::initializer_list<const Tree *>{&before, &next, &got}) {
            for (const auto &entry : *t) paths.insert(entry.first);
        }
        // The running step's own paths may be part way; every other path
        // holds exactly what it held.
        for (const std::string &path : paths) {
            if (state_of(before, path) == state_of(next, path)) {
                EXPECT_EQ(state_of(got, path), state_of(before, path)) << path << " during step " << done + 1;
            }
        }
    }
    EXPECT_GT(ops, 20);
}

} // namespace

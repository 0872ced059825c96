// The drive from Python, as the board runs it: filesystem_init over a flash
// image, programs using open, os and storage, and the image judged by the
// real tools (fsck.fat, mtools) and by CPython doing the same on a host
// folder.
#include "drive_test_env.h"

#include <set>

using namespace drivetest;

namespace {

// Takes a freshly blanked image through two boots. The first must create the starter files, which
// fsck and mtools then check from outside; the second must find them and leave the flash unerased.
// Both boots use the same image file, so their order matters.
TEST(DriveStartup, BlankFlashBecomesTheStarterDrive) {
    REQUIRE_FAT_TOOLS();
    std::string image = blank_image("starter.bin");
    // code.py's text already ends in a newline and print adds another, which is why the expected
    // output ends in two.
    BootResult first = boot(image, {.code = "print(open('/code.py').read())"});
    ASSERT_TRUE(first.mounted) << first.out;
    EXPECT_EQ(first.out, "print(\"Hello World!\")\n\n");
    EXPECT_FSCK_CLEAN(image);
    Tree tree = read_tree_mtools(image);
    // A key ending in "/" is a folder and its data is empty. An empty file also has empty data, so
    // only the slash separates them: "/lib/" is a folder, while "/.Trashes" is an empty file.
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
    // Start-up and the whole run are checked apart, so a failure shows whether mounting or the
    // script caused the erase.
    EXPECT_EQ(second.init.erases, 0);
    EXPECT_EQ(second.total.erases, 0);
    EXPECT_EQ(second.out, "['.Trash-1000', '.Trashes', '.fseventsd', '.metadata_never_index', 'code.py', 'lib', 'sd', "
                          "'settings.toml']\n");
}

} // namespace

namespace {

// Runs the script with CPython in a host folder: its output.
std::string cpython_in(const std::string &dir, const std::string &script) {
    // The command changes directory before it starts Python, so this path has to be absolute for
    // the script to be found.
    std::string path = temp_path("oracle.py");
    write_host_file(path, script);
    CommandResult r = run("cd " + quote(dir) + " && /usr/bin/python3 " + quote(path));
    // EXPECT rather than ASSERT: the ASSERT macros return without a value, which does not compile
    // in a function returning a string. After a failure the output still goes back to the caller.
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

// The subtree under prefix (a folder path ending in "/"), with paths made
// relative to it.
Tree subtree(const Tree &tree, const std::string &prefix) {
    // The search is pinned to position 0, so it is a starts-with test. The cut is one short of the
    // prefix's length to keep its last slash: with "/work/", the path "/work/docs/" becomes
    // "/docs/". The prefix folder itself is left out.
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
with open('work/chars.txt', 'w') as f:
    f.write('λab€z')
with open('work/chars.txt') as f:
    print(repr(f.read(3)), repr(f.read(1)), repr(f.read()))
with open('work/docs/a.txt') as f:
    print(repr(f.readline(4)), repr(f.readline()), repr(f.readline(0)))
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

// One script runs on the board and under CPython, and both the printed output and the files left
// behind must match. The script uses relative paths, so "work" lands in the root of the board's
// drive and in the host folder alike, and it prints only the last ten characters of getcwd,
// "/work/docs", which are the same on both sides.
TEST(DrivePython, FileWorkMatchesCPythonAndTheTools) {
    REQUIRE_FAT_TOOLS();
    std::string image = blank_image("work.bin");
    BootResult board = boot(image, {.code = FILE_WORK});
    ASSERT_TRUE(board.mounted);
    std::string host_dir = temp_path("work-host");
    // A folder left from an earlier run would make the script's first mkdir fail under CPython but
    // not on the board.
    std::filesystem::remove_all(host_dir);
    std::filesystem::create_directories(host_dir);
    // This comparison also fills host_dir, because cpython_in runs the script there. The host tree
    // can only be read after it.
    EXPECT_EQ(board.out, cpython_in(host_dir, FILE_WORK));
    EXPECT_FSCK_CLEAN(image);
    Tree host = read_tree_host(host_dir);
    // Only /work is compared, since the board's drive also holds the starter files, which the host
    // folder lacks.
    EXPECT_EQ(tree_diff(subtree(host, "/work/"), subtree(read_tree_mtools(image), "/work/")), "");
}

} // namespace

namespace {

// What a host puts on the drive, Python reads with the same bytes: it copies
// each file, and the copies must equal the originals.
TEST(DrivePython, ReadsWhatTheHostWrote) {
    // Host files go in with mcopy; the board then moves them under /host and copies each one into
    // /copies. Checking both places covers reading and writing the data as well as renaming
    // entries that the board did not create.
    REQUIRE_FAT_TOOLS();
    std::string image = blank_image("host-written.bin");
    // The image is blank until a boot formats it, and mcopy needs a file system to copy into.
    ASSERT_TRUE(boot(image, {}).mounted);
    std::string dir = temp_path("host-files");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/A Long Folder Name");
    // The sizes pick out edge cases: a file with no data, one that runs over many sectors, and one
    // a single byte longer than a 512-byte sector. The CRLF file shows up any newline conversion
    // on the way.
    Tree files = {
        {"/empty.txt", ""},
        {"/A Long Folder Name/Mixed Case File.bin", pseudo_random_bytes(70000, 1)},
        {"/A Long Folder Name/crlf.txt", "one\r\ntwo\r\n"},
        {"/odd.dat", pseudo_random_bytes(513, 2)},
    };
    for (const auto &[path, data] : files) write_host_file(dir + path, data);
    // The -s option copies the folder with its contents, and "::" names the root of the image
    // given by -i. Each path is quoted because the folder's name contains spaces.
    CommandResult put = run("mcopy -s -i " + quote(image) + " " + quote(dir + "/A Long Folder Name") + " " +
                            quote(dir + "/empty.txt") + " " + quote(dir + "/odd.dat") + " ::");
    ASSERT_EQ(put.status, 0) << put.out;
    // The copies are flattened into one folder: path[6:] drops "/host/" and the remaining slashes
    // become underscores, so "/host/A Long Folder Name/crlf.txt" is copied to "/copies/A Long
    // Folder Name_crlf.txt". The 0x4000 bit in the mode marks a folder, which is descended into
    // instead of copied.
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
        // Builds the same flattened name as the script. The first 8 characters are "/copies/",
        // whose slashes must stay, so the replacement starts after them.
        std::string copy = "/copies/" + path.substr(1);
        std::replace(copy.begin() + 8, copy.end(), '/', '_');
        // The count comes first because indexing a map with a missing key inserts an empty string;
        // without it, a lost copy of empty.txt would compare equal.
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

// Step n is entry n - 1, and each entry must be a single expression because it becomes the body of
// a lambda. The order matters, as later steps use the files of earlier ones: step 3 rewrites 700
// bytes inside /a.bin, step 6 extends /b.bin from 9000 to 11000 bytes, step 7 moves /a.bin to
// another folder, and step 9 cuts /dir/c.txt from 5000 bytes down to 100.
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
// Taken from the array, so a step added above joins the model runs and the cut runs without
// another change.
constexpr size_t CUT_STEP_COUNT = sizeof CUT_STEPS / sizeof CUT_STEPS[0];

// Builds a program of the prelude and the first steps entries, one call per line; the first line
// is "step(1, lambda: write('/a.bin', data(3000, 1)))". Numbering starts at 1, which leaves 0 for
// last_done to mean that no step finished.
std::string cut_program(size_t steps) {
    std::string code = CUT_STEPS_PRELUDE;
    for (size_t i = 0; i < steps; ++i) {
        code += "step(" + std::to_string(i + 1) + ", lambda: " + CUT_STEPS[i] + ")\n";
    }
    return code;
}

// The number of the last step that printed "done".
size_t last_done(const std::string &out) {
    // Stays 0 when nothing was printed, which selects the model of the untouched drive. Otherwise
    // each match replaces the one before: "done 1" followed by "done 2" gives 2. The 5 skips "done
    // " and the number ends at the newline.
    size_t last = 0;
    for (size_t at = out.find("done "); at != std::string::npos; at = out.find("done ", at + 1)) {
        last = std::stoul(out.substr(at + 5));
    }
    return last;
}

// The "=" in front of real contents keeps an empty file, "=", apart from a missing one, and no
// file's contents can be mistaken for the absent mark.
std::string state_of(const Tree &tree, const std::string &path) {
    auto it = tree.find(path);
    return it == tree.end() ? std::string("<absent>") : "=" + it->second;
}

// Power cuts at every program and every erase of the sequence, including
// each one inside a page rewrite: the drive mounts at the next boot, fsck
// finds nothing worse than lost space, and every path holds what it held
// after the last step that finished or, for the step that was running,
// what it holds after that step.
TEST(DrivePowerCut, EveryProgramAndEraseOfASequence) {
    // Works in two passes. The first runs ever longer prefixes of the sequence without a cut to
    // record the drive after each step and to count the flash operations. The second repeats the
    // full sequence once for each operation count, cuts the power there, boots again and compares
    // the result with the recorded trees.
    REQUIRE_FAT_TOOLS();
    std::string base = blank_image("cut-base.bin");
    ASSERT_TRUE(boot(base, {}).mounted);
    // The truth after each step: the steps run without a cut.
    std::vector<Tree> models = {read_tree_mtools(base)};
    std::string image = temp_path("cut.bin");
    long ops = 0;
    for (size_t steps = 1; steps <= CUT_STEP_COUNT; ++steps) {
        // Each run starts from a copy of the same base, so a model holds the effect of its own
        // steps only, and the operation counts of separate runs can be compared.
        copy_image(base, image);
        BootResult r = boot(image, {.code = cut_program(steps)});
        // Fatal, because a step that did not finish here would record a wrong model and make the
        // comparisons below meaningless.
        ASSERT_EQ(last_done(r.out), steps) << r.out;
        EXPECT_FSCK_CLEAN(image);
        models.push_back(read_tree_mtools(image));
        // Overwritten on each pass, so what remains is the count for the last pass, which runs the
        // whole sequence and is the one cut below.
        ops = r.total.programs + r.total.erases;
    }
    std::string program = cut_program(CUT_STEP_COUNT);
    // Starts at 0, a cut before the first operation completes, and ends at ops - 1, where just the
    // last operation is lost.
    for (long k = 0; k < ops; ++k) {
        SCOPED_TRACE("power cut after " + std::to_string(k) + " of " + std::to_string(ops) + " operations");
        copy_image(base, image);
        BootResult cut = boot(image, {.code = program, .cut_after = k});
        size_t done = last_done(cut.out);
        // Creation is forbidden here so that a drive too damaged to mount fails the test instead
        // of being replaced by a fresh one. The tools below judge the image as this boot leaves
        // it.
        BootResult after = boot(image, {.create_allowed = false});
        ASSERT_TRUE(after.mounted);
        int status;
        std::vector<std::string> findings = fsck_findings(image, &status);
        for (const std::string &line : findings) {
            EXPECT_TRUE(benign(line))
                << "during step " << done + 1 << ": " << line << "\n" << join(findings);
        }
        Tree got = read_tree_mtools(image);
        const Tree &before = models[done];
        // Once all steps are done there is no later model, so next is the same as before and every
        // path is compared strictly. With done at 2, the two are models[2] and models[3], which
        // should differ only in /a.bin.
        const Tree &next = models[done < CUT_STEP_COUNT ? done + 1 : done];
        // The paths of all three trees are joined. Including the tree found after the cut catches
        // stray files: a path in neither model is absent in both, so it must be absent here too.
        std::set<std::string> paths;
        for (const Tree *t : std::initializer_list<const Tree *>{&before, &next, &got}) {
            for (const auto &entry : *t) paths.insert(entry.first);
        }
        // The running step's own paths may be part way; every other path
        // holds exactly what it held.
        for (const std::string &path : paths) {
            // Paths that differ between the two models belong to the running step and are not
            // compared.
            if (state_of(before, path) == state_of(next, path)) {
                EXPECT_EQ(state_of(got, path), state_of(before, path)) << path << " during step " << done + 1;
            }
        }
    }
    // With a count of zero the loop above would not run at all and the test would pass without a
    // single cut.
    EXPECT_GT(ops, 20);
}

} // namespace

namespace {

// Board behaviour CPython does not share: the drive's permissions, mounts,
// the root's answers and the board's own errors. Expected outputs are the
// board's.
struct Case {
    // Printed when the case fails, and also a switch: a name containing "read-only" makes
    // BoardCases boot with the host allowed to write. Renaming a case can therefore change how it
    // runs.
    const char *name;
    const char *code;
    // The complete output, compared exactly, including the space that print leaves before an empty
    // errno, as in "TypeError ".
    const char *want;
};

// Each script catches the errors it expects and prints them, with errno values such as 2 for a
// missing path, 17 for an existing one and 30 for a read-only file system. Where a show helper
// prints only exceptions, silence means success: the rename through "/sd/.." adds no line. In the
// block device case, /sdcard beside the mounted /sd checks that a mount point matches whole path
// parts, and ReadOnlyDisk has no writeblocks, so writing still gives 30 after the remount as
// writable.
const Case BOARD_CASES[] = {
    {"root and times",
     "import os\n"
     "print(os.stat('/'))\n"
     "open('/t.txt', 'w').close()\n"
     "print(os.stat('/t.txt')[7:])\n"
     "os.utime('/t.txt', (1700000000, 0))\n"
     "print(os.stat('/t.txt')[8])\n"
     "print(os.statvfs('/')[0], os.statvfs('/')[9])\n"
     "print(os.getcwd(), os.sep)\n",
     "(16384, 0, 0, 0, 0, 0, 0, 946684800, 946684800, 946684800)\n"
     "(1472748214, 1472748214, 1472748214)\n"
     "1700000000\n"
     "512 255\n"
     "/ /\n"},
    {"paths",
     "import os\n"
     "os.mkdir('/sub')\n"
     "os.chdir('sub')\n"
     "print(os.getcwd(), sorted(os.listdir('..'))[:2])\n"
     "os.chdir('/..')\n"
     "print(os.getcwd())\n"
     "try:\n    os.chdir('/missing')\nexcept OSError as e:\n    print('chdir', e.errno, os.getcwd())\n"
     "for p in ['/', '/sub/..']:\n"
     "    try:\n        os.mkdir(p)\n    except OSError as e:\n        print('mkdir', p, e.errno)\n"
     "os.chdir('/sub')\n"
     "with open('here.txt', 'w') as f:\n    f.write('relative')\n"
     "print(open('/sub/here.txt').read(), os.listdir())\n",
     "/sub ['.Trash-1000', '.Trashes']\n"
     "/\n"
     "chdir 2 /\n"
     "mkdir / 17\n"
     "mkdir /sub/.. 17\n"
     "relative ['here.txt']\n"},
    {"read-only while the host may write",
     "import os, storage\n"
     "def relabel():\n    storage.getmount('/').label = 'X'\n"
     "for f in [lambda: open('/a.txt', 'w'), lambda: os.mkdir('/d'), lambda: os.remove('/code.py'),\n"
     "          lambda: os.rename('/code.py', '/x.py'), relabel]:\n"
     "    try:\n        f()\n    except OSError as e:\n        print(e.errno)\n"
     "print(open('/code.py').read(5), storage.getmount('/').readonly)\n"
     "storage.remount('/', readonly=False)\n"
     "with open('/a.txt', 'w') as f:\n    f.write('now')\n"
     "print(open('/a.txt').read(), storage.getmount('/').readonly, storage.getmount('/').label)\n",
     "30\n30\n30\n30\n30\n"
     "print True\n"
     "now False TARNWICKY\n"},
    {"storage refusals",
     "import os, storage\n"
     "def show(f):\n"
     "    try:\n        f()\n    except Exception as e:\n        print(type(e).__name__, getattr(e, 'errno', ''))\n"
     "show(lambda: storage.mount(object(), '/x'))\n"
     "show(lambda: storage.getmount('/nowhere'))\n"
     "show(lambda: storage.umount('/nowhere'))\n"
     "show(lambda: storage.remount('/lib'))\n"
     "show(lambda: storage.erase_filesystem(extended=True))\n"
     "show(lambda: storage.disable_usb_drive())\n"
     "show(lambda: storage.enable_usb_drive())\n"
     "show(lambda: os.rename('/code.py', '/sd/../code2.py'))\n"
     "print(os.urandom(0), len(os.urandom(16)), os.uname().sysname, os.uname().machine)\n"
     "print(os.getenv('NOT_SET'), os.getenv('NOT_SET', 5))\n",
     "TypeError \n"
     "OSError 22\n"
     "OSError 22\n"
     "OSError 22\n"
     "NotImplementedError \n"
     "RuntimeError \n"
     "RuntimeError \n"
     "b'' 16 r7fa6m5bh3cfc RA6M5 Evaluation Kit with r7fa6m5bh3cfc\n"
     "None 5\n"},
    {"import from the drive",
     "import os\n"
     "def put(path, text):\n    with open(path, 'w') as f:\n        f.write(text)\n"
     "put('/lib/helper.py', 'VALUE = 41\\n' * 40 + 'def f():\\n    return VALUE + 1\\n')\n"
     "os.mkdir('/lib/pkg')\n"
     "put('/lib/pkg/__init__.py', 'from .inner import NAME\\n')\n"
     "put('/lib/pkg/inner.py', 'NAME = \"inner\"\\n')\n"
     "import sys\n"
     "sys.path.append('/lib')\n"
     "import helper, pkg\n"
     "print(helper.f(), pkg.NAME)\n"
     "try:\n    import missing_module\nexcept ImportError:\n    print('ImportError')\n",
     "42 inner\n"
     "ImportError\n"},
    {"volumes on Python block devices",
     "import os, storage\n"
     "class Blocks:\n"
     "    def __init__(self, blocks):\n"
     "        self.data = bytearray(blocks * 512)\n"
     "    def readblocks(self, n, buf):\n"
     "        buf[:] = self.data[n * 512:n * 512 + len(buf)]\n"
     "    def writeblocks(self, n, buf):\n"
     "        self.data[n * 512:n * 512 + len(buf)] = buf\n"
     "class RAMDisk(Blocks):\n"
     "    def ioctl(self, op, arg):\n"
     "        return len(self.data) // 512 if op == 4 else 512 if op == 5 else 0\n"
     "class OldDisk(Blocks):\n"
     "    syncs = 0\n"
     "    def count(self):\n"
     "        return len(self.data) // 512\n"
     "    def sync(self):\n"
     "        OldDisk.syncs += 1\n"
     "class ReadOnlyDisk:\n"
     "    def __init__(self, disk):\n"
     "        self.readblocks = disk.readblocks\n"
     "        self.ioctl = disk.ioctl\n"
     "def show(f):\n"
     "    try:\n        print(f())\n    except Exception as e:\n        print(type(e).__name__, getattr(e, 'errno', ''))\n"
     "card = RAMDisk(128)\n"
     "storage.VfsFat.mkfs(card)\n"
     "vfs = storage.VfsFat(card)\n"
     "storage.mount(vfs, '/sd')\n"
     "with open('/sd/x.txt', 'w') as f:\n    f.write('on the card')\n"
     "os.mkdir('/sdcard')\n"
     "with open('/sdcard/y.txt', 'w') as f:\n    f.write('on the drive')\n"
     "print(os.listdir('/sd'), open('/sd/x.txt').read(), os.listdir('/sdcard'), storage.getmount('/sd') is vfs)\n"
     "other = storage.VfsFat(card)\n"
     "os.mkdir('/sd/sub')\n"
     "for path in ['/', '/sd', '/sd/sub', '/nonexistent']:\n    show(lambda: storage.mount(other, path))\n"
     "show(lambda: os.rename('/sd/x.txt', '/x.txt'))\n"
     "storage.umount('/sd')\n"
     "print(os.listdir('/sd'), b'on the card' in card.data)\n"
     "blank = RAMDisk(64)\n"
     "v = storage.VfsFat(blank)\n"
     "show(lambda: v.mount(False, False))\n"
     "v.mount(False, True)\n"
     "storage.mount(v, '/lib')\n"
     "print(os.listdir('/lib'), os.statvfs('/lib')[0])\n"
     "storage.umount(v)\n"
     "old = OldDisk(128)\n"
     "storage.VfsFat.mkfs(old)\n"
     "storage.mount(storage.VfsFat(old), '/sd')\n"
     "with open('/sd/old.txt', 'w') as f:\n    f.write('old interface')\n"
     "os.sync()\n"
     "print(open('/sd/old.txt').read(), OldDisk.syncs > 0)\n"
     "storage.umount('/sd')\n"
     "ro = storage.VfsFat(ReadOnlyDisk(card))\n"
     "storage.mount(ro, '/sd', readonly=True)\n"
     "print(open('/sd/x.txt').read())\n"
     "show(lambda: open('/sd/z.txt', 'w'))\n"
     "storage.remount('/sd', False)\n"
     "show(lambda: open('/sd/z.txt', 'w'))\n",
     "['x.txt'] on the card ['y.txt'] True\n"
     "OSError 1\n"
     "OSError 1\n"
     "OSError 1\n"
     "RuntimeError \n"
     "OSError 1\n"
     "['placeholder.txt'] True\n"
     "OSError 19\n"
     "[] 512\n"
     "old interface True\n"
     "on the card\n"
     "OSError 30\n"
     "OSError 30\n"},
};

TEST(DrivePython, BoardCases) {
    std::string base = blank_image("cases-base.bin");
    ASSERT_TRUE(boot(base, {}).mounted);
    std::string image = temp_path("cases.bin");
    for (const Case &c : BOARD_CASES) {
        // A fresh copy for each case, so files, folders and labels left by one case cannot reach
        // the next.
        copy_image(base, image);
        bool read_only = strstr(c.name, "read-only") != nullptr;
        BootResult r = boot(image, {.code = c.code, .host_may_write = read_only});
        EXPECT_EQ(r.out, c.want) << c.name;
        EXPECT_FSCK_CLEAN(image);
    }
}

} // namespace

namespace {

// Where the FAT12/16 structures of the image lie (the volume starts at byte 0).
struct Layout {
    size_t fat;     // byte offset of the first FAT
    // Size of one FAT. The copies lie one after another, so the root folder starts after as many
    // of these as the boot sector counts.
    size_t fat_bytes;
    size_t root;    // byte offset of the root folder
    size_t data;    // byte offset of cluster 2
    size_t cluster; // bytes per cluster
};

// Works the offsets out from the little-endian fields of the boot sector, taking sectors as 512
// bytes and root entries as 32. For example, 1 reserved sector, 1 FAT of 7 sectors and 512 root
// entries give the FAT at 512, the root at 512 + 3584 = 4096 and the data at 4096 + 16384 = 20480.
Layout layout_of(const std::string &image) {
    std::string boot_sector = read_host_file(image).substr(0, 512);
    // The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise
    // widen to a negative value and spoil the sum.
    auto u16 = [&](size_t at) { return (size_t)(uint8_t)boot_sector[at] | (size_t)(uint8_t)boot_sector[at + 1] << 8; };
    size_t reserved = u16(14), fats = (uint8_t)boot_sector[16], root_entries = u16(17), fat_sectors = u16(22);
    Layout l;
    l.fat = reserved * 512;
    l.fat_bytes = fat_sectors * 512;
    l.root = l.fat + fats * l.fat_bytes;
    l.data = l.root + root_entries * 32;
    l.cluster = (uint8_t)boot_sector[13] * 512;
    return l;
}

// Overwrites bytes in place and leaves the rest of the image as it was, since the file is opened
// without truncation.
void patch(const std::string &image, size_t at, const std::string &bytes) {
    int fd = open(image.c_str(), O_WRONLY);
    // Covers a failed open too, because pwrite on a descriptor of -1 returns -1. In a helper,
    // ASSERT marks the test as failed but returns only from the helper.
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), (off_t)at), (ssize_t)bytes.size());
    close(fd);
}

// Every operation guarded: a damaged drive must give exceptions, never a
// crash, and must still take new files where it has room.
const char *const PROBE_DAMAGE = R"PY(
import os
def show(label, f):
    try:
        r = f()
        print(label, 'ok', r if isinstance(r, (int, list)) else '')
    except Exception as e:
        print(label, type(e).__name__, getattr(e, 'errno', ''))
def read_all(path):
    with open(path, 'rb') as f:
        return len(f.read())
def write_new():
    with open('/fresh.txt', 'w') as f:
        f.write('fresh')
    return read_all('/fresh.txt')
show('listdir', lambda: sorted(os.listdir('/')))
show('read', lambda: read_all('/victim.bin'))
show('seek', lambda: open('/victim.bin', 'rb').seek(30000))
show('append', lambda: open('/victim.bin', 'ab').write(b'more'))
show('write new', write_new)
show('remove', lambda: os.remove('/victim.bin'))
)PY";

// Each kind of damage is applied to its own copy of one good drive, then the board runs the same
// probe over it. The probe catches every exception, so the results of most operations are free to
// vary; what is fixed is that the drive mounts, the script ends normally and a new file can be
// written and read back.
TEST(DriveDamage, DamagedStructuresGiveErrorsNotCrashes) {
    REQUIRE_FAT_TOOLS();
    std::string base = blank_image("damage-base.bin");
    // The victim is 40000 bytes long so that its data needs a chain of clusters and the probe's
    // seek to 30000 falls inside it.
    ASSERT_TRUE(boot(base, {.code = "with open('/victim.bin', 'wb') as f:\n    f.write(bytes(40000))\n"}).mounted);
    // Read once from the undamaged base; it holds for the copies, which start out identical to it.
    Layout l = layout_of(base);
    std::string image = temp_path("damage.bin");
    struct Damage {
        const char *what;
        std::function<void(const std::string &)> apply;
    };
    // The victim's entry: the root folder's entries after the starter files.
    auto victim_entry = [&](const std::string &img) {
        // Searches the first 64 entries of 32 bytes for the name as FAT stores it: upper case,
        // padded with spaces to 8 characters, then the extension without a dot. The result is the
        // entry's offset in the image, and in a FAT entry the first cluster is at byte 26 and the
        // file size at byte 28.
        std::string root = read_host_file(img).substr(l.root, 32 * 64);
        return l.root + root.find("VICTIM  BIN");
    };
    const Damage damages[] = {
        {"a FAT chain that loops", [&](const std::string &img) {
             // Takes only the low byte of the cluster number, so the victim has to start below
             // cluster 256.
             size_t first = (uint8_t)read_host_file(img)[victim_entry(img) + 26];
             // FAT12: the victim's first cluster points to itself.
             size_t at = l.fat + first * 3 / 2;
             // FAT12 packs two 12-bit entries into three bytes, so entry n begins at byte n * 3 /
             // 2 and shares one byte with a neighbour: cluster 5 starts at byte 7 and cluster 6 at
             // byte 9.
             std::string pair = read_host_file(img).substr(at, 2);
             uint16_t v = (uint16_t)((uint8_t)pair[0] | (uint8_t)pair[1] << 8);
             // An odd cluster uses the upper 12 bits of the pair and an even one the lower 12; the
             // other four bits belong to the neighbour and are kept. For cluster 5, a pair of
             // 0x006F, meaning that 6 comes next, becomes 0x005F, which leads back to 5.
             v = first & 1 ? (uint16_t)((v & 0x000F) | first << 4) : (uint16_t)((v & 0xF000) | first);
             patch(img, at, std::string{(char)v, (char)(v >> 8)});
         }},
        {"a FAT entry beyond the volume", [&](const std::string &img) {
             size_t first = (uint8_t)read_host_file(img)[victim_entry(img) + 26];
             size_t at = l.fat + first * 3 / 2;
             patch(img, at, first & 1 ? std::string("\xF0\xFE", 2) : std::string("\xFE\x0F", 2));
         }},
        {"an entry's first cluster beyond the volume",
         [&](const std::string &img) { patch(img, victim_entry(img) + 26, std::string("\xF0\x0F", 2)); }},
        {"an entry's size beyond its chain",
         [&](const std::string &img) { patch(img, victim_entry(img) + 28, std::string("\x00\x00\x00\x40", 4)); }},
        {"garbage over the root folder",
         [&](const std::string &img) { patch(img, l.root, pseudo_random_bytes(512, 9)); }},
        {"the whole FAT zeroed", [&](const std::string &img) { patch(img, l.fat, std::string(l.fat_bytes, '\0')); }},
    };
    for (const Damage &d : damages) {
        copy_image(base, image);
        d.apply(image);
        BootResult r = boot(image, {.code = PROBE_DAMAGE});
        EXPECT_TRUE(r.mounted) << d.what;
        // A status of 0 with no traceback shows that the script reached its end; an exception that
        // escaped the probe's guards would print one.
        EXPECT_EQ(r.status, 0) << d.what << "\n" << r.out;
        EXPECT_EQ(r.out.find("Traceback"), std::string::npos) << d.what << "\n" << r.out;
        // The 5 is the length of "fresh" as read back, so the new file must be readable as well as
        // written.
        EXPECT_NE(r.out.find("write new ok 5"), std::string::npos) << d.what << "\n" << r.out;
    }
}

// A damaged boot sector is not formatted over: the drive stays absent (safe
// mode follows) until it is erased on purpose; a blank one is formatted.
TEST(DriveDamage, DamagedBootSectorIsNotFormattedOver) {
    // Three boots show when a drive is created: not over a damaged boot sector, not when creation
    // is forbidden, and always when it is forced. The forced boot uses the damaged image again, so
    // it has to come after the comparison with before.
    std::string image = blank_image("bootsector.bin");
    ASSERT_TRUE(boot(image, {.code = "with open('/keep.txt', 'w') as f:\n    f.write('user data')\n"}).mounted);
    // Bytes 11 and 12 of the boot sector hold the sector size and byte 13 the cluster size. The
    // explicit length is needed because all three bytes are zero.
    patch(image, 11, std::string("\x00\x00\x00", 3)); // bytes per sector 0, sectors per cluster 0
    std::string before = read_host_file(image);
    EXPECT_FALSE(boot(image, {}).mounted);
    // Compares the whole image, so a refused boot may not change even one byte of the flash.
    EXPECT_EQ(read_host_file(image), before);
    // Safe mode does not format even a blank drive.
    std::string blank = blank_image("safe.bin");
    EXPECT_FALSE(boot(blank, {.create_allowed = false}).mounted);
    // Erasing on purpose makes a fresh drive.
    BootResult erased = boot(image, {.code = "print(open('/code.py').read())", .force_create = true});
    EXPECT_TRUE(erased.mounted);
    EXPECT_EQ(erased.out, "print(\"Hello World!\")\n\n");
}

// Writing until the drive is full gives ENOSPC; the volume stays sound and
// takes files again once space is freed.
TEST(DriveDamage, FullDriveGivesEnospcAndStaysConsistent) {
    // The script notes the free blocks, fills the drive, then frees it again. The file must
    // account for at least all but one of the blocks that were free. A new folder needs space of
    // its own, so mkdir fails too, though with 13 instead of 28. After the removal, the ten bytes
    // of after.txt cost exactly one block, hence free - 1.
    REQUIRE_FAT_TOOLS();
    std::string image = blank_image("full.bin");
    const char *fill = R"PY(
import os
free = os.statvfs('/')[3]
try:
    with open('/big.bin', 'wb') as f:
        while True:
            f.write(b'x' * 4096)
except OSError as e:
    print('write', e.errno)
print(os.statvfs('/')[3], os.stat('/big.bin')[6] // 512 >= free - 1)
try:
    os.mkdir('/more')
except OSError as e:
    print('mkdir', e.errno)
os.remove('/big.bin')
with open('/after.txt', 'w') as f:
    f.write('fits again')
print(os.statvfs('/')[3] == free - 1, open('/after.txt').read())
)PY";
    BootResult r = boot(image, {.code = fill});
    EXPECT_EQ(r.out, "write 28\n0 True\nmkdir 13\nTrue fits again\n");
    EXPECT_FSCK_CLEAN(image);
}

} // namespace

namespace {

// Figures for the record (not run by the suite: bench/drive.py runs it):
// Python's throughput for a 256 KB file, and the erases it costs.
TEST(DriveFigures, DISABLED_Throughput) {
    // The DISABLED_ prefix makes GoogleTest skip this test unless disabled tests are asked for.
    // Apart from the first mount nothing is checked; the figures are only printed.
    std::string image = blank_image("figures.bin");
    ASSERT_TRUE(boot(image, {}).mounted);
    // The chunk is 256 * 16 = 4096 bytes and is written 64 times, which makes 262144 bytes, the
    // 256 KB that the rates are based on.
    const char *write_file = "with open('/f.bin', 'wb') as f:\n"
                             "    chunk = bytes(range(256)) * 16\n"
                             "    for i in range(64):\n"
                             "        f.write(chunk)\n";
    const char *read_file = "with open('/f.bin', 'rb') as f:\n"
                            "    while f.read(4096):\n"
                            "        pass\n";
    const double kb = 256;
    // A script that does nothing measures the fixed cost of a run, which rate subtracts so that
    // only the file work counts.
    BootResult empty = boot(image, {.code = "pass"});
    // The order of these boots matters because they share one image: the first creates the file,
    // the second writes over it and the third reads it.
    BootResult fresh = boot(image, {.code = write_file});
    BootResult overwrite = boot(image, {.code = write_file});
    BootResult read = boot(image, {.code = read_file});
    auto rate = [&](const BootResult &r) { return kb / (r.run_seconds - empty.run_seconds); };
    printf("256 KB file: write %.0f KB/s onto erased flash (%ld erases), %.0f KB/s over the old one (%ld erases); "
           "read %.0f KB/s\n",
           rate(fresh), fresh.total.erases, rate(overwrite), overwrite.total.erases, rate(read));
    printf("start-up of a formatted drive: %ld erases, %ld programs\n", read.init.erases, read.init.programs);
}

} // namespace

// The real FAT tools as judges of an image, for every test that writes FAT
// volumes: fsck.fat's findings, trees of files as mtools and the host see
// them, and a temporary folder per test program.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fattest {

// The board's fixed time stamp for everything it writes (2016-09-01 16:43:34).
constexpr uint32_t FIXED_FATTIME = 0x49218571;

// A directory of this test program's own, removed when it exits.
inline std::string temp_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/tw-fatfs-XXXXXX";
        char *d = mkdtemp(tmpl);
        if (!d) return "/tmp";
        dir = d;
        atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir;
}

inline std::string temp_path(const std::string &name) { return temp_dir() + "/" + name; }

// n bytes that look random and repeat for the same seed.
inline std::string pseudo_random_bytes(size_t n, unsigned seed) {
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u | 1;
    for (char &c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = (char)x;
    }
    return s;
}

struct CommandResult {
    int status;
    std::string out;
};

// Runs a shell command with mtools' settings for image files; stdout and
// stderr together.
inline CommandResult run(const std::string &cmd) {
    std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 LC_ALL=C.UTF-8 " + cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) return {-1, "popen failed"};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The tools are installed by the set-up script; say so when they are not.
inline bool have_tools() {
    return run("command -v fsck.fat || test -x /usr/sbin/fsck.fat || test -x /sbin/fsck.fat").status == 0 &&
           run("command -v mcopy && command -v mdir && command -v mmd").status == 0;
}
#define REQUIRE_FAT_TOOLS() \
    ASSERT_TRUE(fattest::have_tools()) << "fsck.fat (dosfstools) and mtools are needed: run tools/setup-deps"

inline std::string fsck_command() {
    for (const char *p : {"/usr/sbin/fsck.fat", "/sbin/fsck.fat"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return "fsck.fat";
}

// What fsck.fat -n says about an image, less its banner and its summary
// line: empty for a clean volume.
inline std::vector<std::string> fsck_findings(const std::string &image, int *status = nullptr) {
    CommandResult r = run(fsck_command() + " -n " + quote(image));
    if (status) *status = r.status;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(start, end - start);
        start = end + 1;
        if (line.rfind("fsck.fat ", 0) == 0) continue;
        if (line.rfind(image + ": ", 0) == 0 && line.find(" files, ") != std::string::npos) continue;
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

inline std::string join(const std::vector<std::string> &lines) {
    std::string s;
    for (const auto &l : lines) s += l + "\n";
    return s;
}

#define EXPECT_FSCK_CLEAN(image)                                             \
    do {                                                                     \
        int fsck_status_;                                                    \
        auto findings_ = fattest::fsck_findings(image, &fsck_status_);       \
        EXPECT_TRUE(findings_.empty() && fsck_status_ == 0)                  \
            << "fsck.fat -n " << (image) << ":\n" << fattest::join(findings_); \
    } while (0)

// ---- trees ------------------------------------------------------------------

// A volume's content: every directory (with a trailing "/") and every file
// with its bytes, by path from the root ("/a/b.txt").
using Tree = std::map<std::string, std::string>;

inline std::string tree_diff(const Tree &want, const Tree &got) {
    std::string s;
    for (const auto &[path, data] : want) {
        auto it = got.find(path);
        if (it == got.end()) {
            s += "missing " + path + "\n";
        } else if (it->second != data) {
            s += "differs " + path + " (" + std::to_string(data.size()) + " vs " + std::to_string(it->second.size()) +
                 " bytes)\n";
        }
    }
    for (const auto &[path, data] : got) {
        if (!want.count(path)) s += "extra " + path + "\n";
    }
    return s;
}

inline std::string read_host_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_host_file(const std::filesystem::path &p, const std::string &data) {
    std::ofstream out(p, std::ios::binary);
    out.write(data.data(), (std::streamsize)data.size());
}

// The tree of a host directory.
inline Tree read_tree_host(const std::filesystem::path &root) {
    Tree tree;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it) {
        std::string rel = "/" + std::filesystem::relative(it->path(), root).string();
        if (it->is_directory()) {
            tree[rel + "/"] = "";
        } else {
            tree[rel] = read_host_file(it->path());
        }
    }
    return tree;
}

// The tree as mtools reads it: everything copied out with mcopy.
inline Tree read_tree_mtools(const std::string &image, const std::string &image_suffix = "") {
    std::filesystem::path out = temp_path("mcopy-out");
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    CommandResult r = run("mcopy -s -n -i " + quote(image + image_suffix) + " '::*' " + quote(out.string()));
    Tree tree = read_tree_host(out);
    // An empty volume makes mcopy complain that nothing matched.
    if (r.status != 0 && !tree.empty()) ADD_FAILURE() << "mcopy failed: " << r.out;
    return tree;
}

// What fsck.fat may find after a power cut: space that nothing owns any
// more (lost clusters, chains longer than their file, long-name slots of an
// entry set cut short), a FAT32 free count marked unknown (the format's own
// value for a count not kept up to date), and the notes that go with such
// findings.
inline bool benign(const std::string &line) {
    static const std::regex allowed[] = {
        std::regex(R"(^Reclaimed \d+ unused clusters? \(\d+ bytes\)\.$)"),
        std::regex(R"(^Leaving filesystem unchanged\.$)"),
        std::regex(R"(^/.*$)"), // the path a finding about a file is given under
        std::regex(R"(^\s+File size is \d+ bytes, cluster chain length is > \d+ bytes\.$)"),
        std::regex(R"(^\s+Truncating file to \d+ bytes\.$)"),
        std::regex(R"(^Orphaned long file name part ".*"$)"),
        std::regex(R"(^\s+Auto-deleting\.$)"),
        std::regex(R"(^Free cluster summary uninitialized \(should be \d+\)$)"),
        std::regex(R"(^\s+Auto-setting\.$)"),
    };
    for (const std::regex &r : allowed) {
        if (std::regex_match(line, r)) return true;
    }
    return false;
}

} // namespace fattest

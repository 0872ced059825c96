// Runs CPython, the reference for behaviour that ours shares, from a unit
// test: the script gets the path of an input file as its one argument and
// its standard output comes back as text.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#ifndef TW_PYTHON3
#define TW_PYTHON3 "/usr/bin/python3"
#endif

// Returns false (and the reason in *output) when Python could not be run or
// exited with an error.
static inline bool run_python_oracle(const std::string &script, const std::string &input, std::string *output) {
    char script_path[] = "/tmp/tw_oracle_script_XXXXXX";
    char input_path[] = "/tmp/tw_oracle_input_XXXXXX";
    int script_fd = mkstemp(script_path);
    int input_fd = mkstemp(input_path);
    if (script_fd < 0 || input_fd < 0) {
        *output = "cannot create temporary files";
        return false;
    }
    bool written = write(script_fd, script.data(), script.size()) == (ssize_t)script.size()
        && write(input_fd, input.data(), input.size()) == (ssize_t)input.size();
    close(script_fd);
    close(input_fd);
    output->clear();
    bool ok = false;
    if (written) {
        std::string command = std::string(TW_PYTHON3 " ") + script_path + " " + input_path;
        FILE *pipe = popen(command.c_str(), "r");
        if (pipe != nullptr) {
            char chunk[4096];
            size_t n;
            while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
                output->append(chunk, n);
            }
            ok = pclose(pipe) == 0;
        }
    }
    unlink(script_path);
    unlink(input_path);
    return ok;
}

// Non-local return on the board's instruction set: builds a small program
// from tests/unit/board/ with the Cortex-M33 cross compiler and runs it under
// QEMU's mps2-an505 (a Cortex-M33 with the board's FPU). Skipped when the
// cross compiler or QEMU is not installed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

bool have(const char *tool) {
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string &command, int *status) {
    std::string out;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    char buf[512];
    size_t n;
    while (pipe != nullptr && (n = fread(buf, 1, sizeof(buf), pipe)) > 0) {
        out.append(buf, n);
    }
    int rc = pipe == nullptr ? -1 : pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

TEST(NlrThumbTest, CalleeSavedRegistersAndChainsSurviveAJump) {
    if (!have("arm-none-eabi-g++") || !have("qemu-system-arm")) {
        GTEST_SKIP() << "needs arm-none-eabi-g++ and qemu-system-arm";
    }
    const std::string src = TW_SOURCE_DIR, elf = std::string(TW_BINARY_DIR) + "/nlr_thumb.elf";
    // The board's flags, from the build definition (cmake/tarnwick.cmake).
    std::string compile = "arm-none-eabi-g++ -std=gnu++20 " TW_THUMB_TEST_FLAGS " -Wno-infinite-recursion "
                          "-I" + src + " -I" TW_BINARY_DIR "/include-roots/core " + src + "/tests/unit/board/nlr_thumb_main.cpp " + src +
                          "/tests/unit/board/an505_board.cpp " + src + "/py/nlr.cpp " + src + "/py/nlrthumb.cpp " +
                          "-nostartfiles --specs=rdimon.specs -T " + src + "/tests/unit/board/an505.ld -o " + elf;
    int status;
    std::string out = run(compile, &status);
    ASSERT_EQ(status, 0) << out;
    out = run("timeout 60 qemu-system-arm -M mps2-an505 -kernel " + elf +
                  " -display none -monitor none -serial null -semihosting-config enable=on,target=native",
              &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("nlr ok"), std::string::npos) << out;
}

} // namespace

// The settings file reader over the board's real drive: a flash image
// brought up by filesystem_init, "/settings.toml" written through the FAT
// library, and every value form and error of the reader checked against a
// table of files.
#include "tests/unit/errors_test_env.h"

#include <sim/flash.h>
#include <sim/board.h>

#include <cmath>
#include <random>

#include "extmod/vfs_fat.h"
#include "supervisor/filesystem.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/settings.h"

namespace {

using namespace std::string_literals;

constexpr flash_sim_geometry GEOMETRY = {4096, 256, 0, 0, 0xFF, 1};

FATFS *drive() {
    return &filesystem_tarnwicky()->fatfs;
}

void write_settings(const std::string &text) {
    FIL file;
    ASSERT_EQ(f_open(drive(), &file, "/settings.toml", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    UINT written = 0;
    ASSERT_EQ(f_write(&file, text.data(), UINT(text.size()), &written), FR_OK);
    ASSERT_EQ(written, text.size());
    ASSERT_EQ(f_close(&file), FR_OK);
}

class SettingsTest : public ErrorsHeapTest {
protected:
    static void SetUpTestSuite() {
        std::string image = testing::TempDir() + "settings-flash.bin";
        std::remove(image.c_str());
        sim_log_to_file("/dev/null");
        ASSERT_EQ(sim_sram_map(0), 0);
        ASSERT_EQ(flash_sim_open(&flash_sim_qspi, image.c_str(), &GEOMETRY), 0);
        port_heap_init();
        ASSERT_TRUE(filesystem_init(true, false));
    }
    void SetUp() override {
        ErrorsHeapTest::SetUp();
        qv_init();
    }
};

// What a lookup gave: the result and the value's bytes (for the typed
// getters, the value printed with repr), plus what it printed.
struct Lookup {
    settings_err_t result;
    std::string value;
    std::string printed;
};

Lookup raw(const char *key) {
    vstr_t vstr;
    vstr_init(&vstr, 8);
    settings_err_t result = settings_get_raw_vstr(key, &vstr);
    Lookup out = {result, result == SETTINGS_OK ? std::string(vstr.buf, vstr.len) : "", ""};
    vstr_clear(&vstr);
    return out;
}

Lookup integer(const char *key) {
    int32_t value = 0;
    testing::internal::CaptureStdout();
    settings_err_t result = settings_get_int(key, &value);
    fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    return {result, result == SETTINGS_OK ? std::to_string(value) : "", printed};
}

Lookup string(const char *key, size_t buffer_size = 64) {
    std::vector<char> buf(buffer_size + 1, '@');
    testing::internal::CaptureStdout();
    settings_err_t result = settings_get_str(key, buf.data(), buffer_size);
    fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(buf[buffer_size], '@') << "wrote past the buffer";
    return {result, result == SETTINGS_OK ? std::string(buf.data()) : "", printed};
}

Lookup object(const char *key) {
    qv_obj_t value = QV_OBJ_NULL;
    testing::internal::CaptureStdout();
    settings_err_t result = settings_get_obj(key, &value);
    fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    return {result, result == SETTINGS_OK ? print_to_string(value, PRINT_REPR) : "", printed};
}

struct Case {
    std::string file; // may hold NUL bytes
    Lookup (*lookup)(const char *key);
    const char *key;
    settings_err_t result;
    const char *value; // bytes, or the repr for object lookups
};

Lookup string64(const char *key) {
    return string(key);
}

// The error line of settings_get_int and settings_get_str.
std::string error_line(const char *key, const char *reason) {
    return std::string("settings.toml: the value of ") + key + " is not used: " + reason + "\n";
}

TEST_F(SettingsTest, ValueFormsAndErrors) {
    const Case cases[] = {
        // Integers: prefixes, signs, comments, and what is not one.
        {"TARNWICKY_HEAP_START_SIZE = 0x10000  # comment\n"s, integer, "TARNWICKY_HEAP_START_SIZE", SETTINGS_OK, "65536"},
        {"N = -0x10\n"s, integer, "N", SETTINGS_OK, "-16"},
        {"N = 010\n"s, integer, "N", SETTINGS_OK, "8"},
        {"N=+42"s, integer, "N", SETTINGS_OK, "42"}, // no spaces, no newline at the end
        {"\tN\t=\t7\t\r\n"s, integer, "N", SETTINGS_OK, "7"},
        {"N = 08\n"s, integer, "N", SETTINGS_ERR_BAD_VALUE, ""},
        {"N = 12abc\n"s, integer, "N", SETTINGS_ERR_BAD_VALUE, ""},
        {"N = x\n"s, integer, "N", SETTINGS_ERR_BAD_VALUE, ""},
        {"N = \"65536\"\n"s, integer, "N", SETTINGS_ERR_BAD_VALUE, ""},
        {"N = 99999999999\n"s, integer, "N", SETTINGS_ERR_BAD_VALUE, ""}, // beyond 32 bits: not clamped
        {"N = 123456789012345\n"s, integer, "N", SETTINGS_ERR_BAD_VALUE, ""},
        {"N = 1234567890123456\n"s, integer, "N", SETTINGS_ERR_LENGTH, ""},
        {"N =\n"s, integer, "N", SETTINGS_ERR_BAD_VALUE, ""},
        {"N =   # nothing\n"s, integer, "N", SETTINGS_ERR_BAD_VALUE, ""},
        // Where keys are found.
        {"A = 1\n[table]\nB = 2\n"s, integer, "A", SETTINGS_OK, "1"},
        {"A = 1\n[table]\nB = 2\n"s, integer, "B", SETTINGS_ERR_NOT_FOUND, ""},
        {"  # A = 5\n   A = 6\n"s, integer, "A", SETTINGS_OK, "6"},
        {"KEYS = 1\n"s, integer, "KEY", SETTINGS_ERR_NOT_FOUND, ""},
        {"KEY_A = 1\nKEY = 2\n"s, integer, "KEY", SETTINGS_OK, "2"},
        {"key = 1\n"s, integer, "KEY", SETTINGS_ERR_NOT_FOUND, ""},
        {"KEY\n= 1\nKEY = 3\n"s, integer, "KEY", SETTINGS_OK, "3"},
        {"A = 1\n\0B = 2\n"s, integer, "B", SETTINGS_ERR_NOT_FOUND, ""}, // a NUL at a line's start ends the search
        {""s, integer, "A", SETTINGS_ERR_NOT_FOUND, ""},
        // Quoted strings and their escapes.
        {"KEY = \"a\\u00e9b\"\n"s, raw, "KEY", SETTINGS_OK, "a\xc3\xa9" "b"},
        {"KEY = \"\\U0001F40D!\"\n"s, raw, "KEY", SETTINGS_OK, "\xf0\x9f\x90\x8d!"},
        {"KEY = \"\\U00110000\"\n"s, raw, "KEY", SETTINGS_ERR_UNICODE, ""},
        {"KEY = \"\\u00e\"\n"s, raw, "KEY", SETTINGS_ERR_BAD_VALUE, ""},
        {"KEY = \"\\uZZZZ\"\n"s, raw, "KEY", SETTINGS_ERR_BAD_VALUE, ""},
        {"KEY = \"\\b\\t\\n\\v\\f\\r\\\"\\\\\\q\"\n"s, raw, "KEY", SETTINGS_OK, "\b\t\n\v\f\r\"\\q"},
        {"KEY = \"abc\n"s, raw, "KEY", SETTINGS_ERR_BAD_VALUE, ""},
        {"KEY = \"abc"s, raw, "KEY", SETTINGS_ERR_BAD_VALUE, ""},
        {"KEY = \"abc\\\n\""s, raw, "KEY", SETTINGS_ERR_BAD_VALUE, ""},
        {"KEY = \"x\"   # c\n"s, raw, "KEY", SETTINGS_OK, "x"},
        {"KEY = \"x\"  \r\n"s, raw, "KEY", SETTINGS_OK, "x"},
        {"KEY = \"x\" y\n"s, raw, "KEY", SETTINGS_ERR_BAD_VALUE, ""},
        {"KEY = \"\"\n"s, raw, "KEY", SETTINGS_OK, ""},
        {"KEY = \"# not a comment\"\n"s, raw, "KEY", SETTINGS_OK, "# not a comment"},
        // Unquoted values: to the end of the line or a comment, trailing
        // spaces, tabs and carriage returns dropped.
        {"KEY = value with spaces   \n"s, raw, "KEY", SETTINGS_OK, "value with spaces"},
        {"KEY = ab#cd\n"s, raw, "KEY", SETTINGS_OK, "ab"},
        {"KEY = a \t b \t\r\n"s, raw, "KEY", SETTINGS_OK, "a \t b"},
        {"KEY = x\0y\n"s, raw, "KEY", SETTINGS_OK, "x"},
        // Strings for fixed buffers.
        {"S = \"Terminal.bdf\"\n"s, string64, "S", SETTINGS_OK, "Terminal.bdf"},
        {"S = Terminal.bdf\n"s, string64, "S", SETTINGS_ERR_BAD_VALUE, ""},
        // Python values: quoted str, then bool, int and float in that order.
        {"KEY = true\n"s, object, "KEY", SETTINGS_OK, "True"},
        {"KEY = false\n"s, object, "KEY", SETTINGS_OK, "False"},
        {"KEY = True\n"s, object, "KEY", SETTINGS_ERR_BAD_VALUE, ""},
        {"KEY = \"true\"\n"s, object, "KEY", SETTINGS_OK, "'true'"},
        {"KEY = 1.5\n"s, object, "KEY", SETTINGS_OK, "1.5"},
        {"KEY = -inf\n"s, object, "KEY", SETTINGS_OK, "-inf"},
        {"KEY = +inf\n"s, object, "KEY", SETTINGS_OK, "inf"},
        {"KEY = nan\n"s, object, "KEY", SETTINGS_OK, "nan"},
        {"KEY = infinity\n"s, object, "KEY", SETTINGS_ERR_BAD_VALUE, ""},
        {"KEY = 1e3\n"s, object, "KEY", SETTINGS_OK, "1000.0"},
        {"KEY = 0x20\n"s, object, "KEY", SETTINGS_OK, "32"},
        {"KEY = 1234567890123456\n"s, object, "KEY", SETTINGS_OK, "1234568000000000.0"}, // single precision
        {"KEY = 99999999999\n"s, object, "KEY", SETTINGS_OK, "100000000000.0"},
        {"KEY = hello\n"s, object, "KEY", SETTINGS_ERR_BAD_VALUE, ""},
        {"KEY = 1.5.1\n"s, object, "KEY", SETTINGS_ERR_BAD_VALUE, ""},
        {"KEY = \"\xff\"\n"s, object, "KEY", SETTINGS_ERR_BAD_VALUE, ""}, // not UTF-8: no str of it
        {"KEY = \"\\U00110000\"\n"s, object, "KEY", SETTINGS_ERR_UNICODE, ""},
        {"KEY = 1\n"s, object, "MISSING", SETTINGS_ERR_NOT_FOUND, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << testing::PrintToString(c.file) << " key " << c.key);
        write_settings(c.file);
        Lookup got = c.lookup(c.key);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.value, c.value);
    }
}

TEST_F(SettingsTest, IntegerAndStringGettersExplainBadValues) {
    write_settings("N = \"65536\"\nU = \"\\U00110000\"\nL = 1234567890123456\nS = bare\nT = \"toolong\"\n");
    EXPECT_EQ(integer("N").printed, error_line("N", "invalid value"));
    EXPECT_EQ(integer("U").printed, error_line("U", "invalid unicode escape"));
    EXPECT_EQ(integer("L").printed, error_line("L", "value too long"));
    EXPECT_EQ(string("S").printed, error_line("S", "invalid value"));
    Lookup too_long = string("T", 7); // "toolong" and its NUL need 8 bytes
    EXPECT_EQ(too_long.result, SETTINGS_ERR_LENGTH);
    EXPECT_EQ(too_long.printed, error_line("T", "value too long"));
    // Found, missing and unreadable are not explained; nor are raw and
    // object lookups.
    EXPECT_EQ(integer("MISSING").printed, "");
    EXPECT_EQ(object("S").printed, "");
    EXPECT_EQ(raw("U").printed, "");
    ASSERT_EQ(f_unlink(drive(), "/settings.toml"), FR_OK);
    Lookup absent = integer("N");
    EXPECT_EQ(absent.result, SETTINGS_ERR_OPEN);
    EXPECT_EQ(absent.printed, "");
    EXPECT_EQ(object("N").result, SETTINGS_ERR_OPEN);
}

TEST_F(SettingsTest, FixedBufferHoldsTheValueAndItsNulOrReportsTheLength) {
    write_settings("S = \"abcdef\"\n");
    char buf[8];
    bool quoted = false;
    memset(buf, '@', sizeof buf);
    EXPECT_EQ(settings_get_buf_terminated("S", buf, 7, &quoted), SETTINGS_OK);
    EXPECT_TRUE(quoted);
    EXPECT_STREQ(buf, "abcdef");
    memset(buf, '@', sizeof buf);
    EXPECT_EQ(settings_get_buf_terminated("S", buf, 6, &quoted), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(std::string(buf, 7), "abcdef@"); // the first 6 bytes, unterminated
    memset(buf, '@', sizeof buf);
    EXPECT_EQ(settings_get_buf_terminated("S", buf, 2, &quoted), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(std::string(buf, 3), "ab@");
    // A multi-byte escape that does not fit is counted, not stored.
    write_settings("S = \"ab\\U0001F40D\"\n");
    memset(buf, '@', sizeof buf);
    EXPECT_EQ(settings_get_buf_terminated("S", buf, 4, &quoted), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(std::string(buf, 5), "ab\xf0\x9f@");
}

TEST_F(SettingsTest, EveryLookupReadsTheFileAgain) {
    write_settings("A = 1\n");
    EXPECT_EQ(integer("A").value, "1");
    write_settings("A = 2\n");
    EXPECT_EQ(integer("A").value, "2");
}

// A large file and one of random bytes: lookups end with a result, never a
// fault or a hang, and the key after a large preamble is still found.
TEST_F(SettingsTest, LargeAndGarbageFilesOnlyGiveResults) {
    std::string big;
    while (big.size() < 100 * 1024) {
        big += "FILLER_" + std::to_string(big.size()) + " = \"" + std::string(40, 'x') + "\"\n";
    }
    write_settings(big + "WANTED = 5\n");
    EXPECT_EQ(integer("WANTED").value, "5");
    EXPECT_EQ(integer("FILLER_0").result, SETTINGS_ERR_LENGTH); // the length is checked first
    EXPECT_EQ(integer("ABSENT").result, SETTINGS_ERR_NOT_FOUND);

    // One 100 KB value: too long for the fixed buffers, whole for a growable one.
    write_settings("LONG = " + std::string(100 * 1024, '7') + "\n");
    EXPECT_EQ(integer("LONG").result, SETTINGS_ERR_LENGTH);
    Lookup whole = raw("LONG");
    EXPECT_EQ(whole.result, SETTINGS_OK);
    EXPECT_EQ(whole.value.size(), 100u * 1024);

    std::mt19937 random(19);
    for (int round = 0; round < 4; ++round) {
        std::string garbage(100 * 1024, '\0');
        for (char &c : garbage) {
            c = char(random());
        }
        // Some keys the random bytes may spell, placed at line starts.
        garbage.replace(1000, 6, "\nK = \"");
        write_settings(garbage);
        for (const char *key : {"K", "A", "\xff", ""}) {
            Lookup lookups[] = {raw(key), integer(key), object(key), string(key)};
            for (const Lookup &got : lookups) {
                EXPECT_LE(int(got.result), int(SETTINGS_ERR_BAD_VALUE));
            }
        }
    }
}

} // namespace

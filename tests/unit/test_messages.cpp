// The compressed message store: every message of this build decodes to its
// source text; the decoder follows the stored format on hand-made tables;
// the encoder round-trips awkward messages and refuses what cannot be stored.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "py/qstr.h"
#include "supervisor/shared/translate/translate.h"
#include "tests/unit/errors_test_env.h"

namespace {

// Decodes msg into a buffer prefilled with 0x7F. msg->data is the text length in bytes, so for
// "ab" the terminator must be at index 2 and index 3 must still hold 0x7F. The eight spare bytes
// keep a small overrun inside the vector, where the check can see it.
std::string expand(const qv_message_tables_t *tables, qv_rom_error_text_t msg) {
    std::vector<char> buf(decompress_length(msg) + 8, '\x7f');
    decompress_with_tables(tables, msg, buf.data());
    EXPECT_EQ(buf[msg->data], '\0');
    EXPECT_EQ(buf[msg->data + 1], '\x7f') << "wrote past the buffer";
    return std::string(buf.data());
}

struct message_case_t {
    const char *text;
    qv_rom_error_text_t msg;
};

// The included list supplies one QV_MESSAGE_CASE per message. One literal yields both the expected
// text and the stored record, so the two cannot drift apart.
const message_case_t build_messages[] = {
#define QV_MESSAGE_CASE(s) {s, QV_ERROR_TEXT(s)},
#include "genhdr/messages.test.inc"
#undef QV_MESSAGE_CASE
};

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Messages may refer to interned strings, which the decoder looks up while expanding.
        qstr_init();
    }
};

TEST_F(MessagesTest, EveryMessageOfTheBuildDecodesToItsText) {
    // With an empty list the loop below would pass without testing anything.
    ASSERT_GT(QV_ARRAY_SIZE(build_messages), 0u);
    for (const message_case_t &c : build_messages) {
        EXPECT_EQ(expand(&qv_message_tables, c.msg), c.text);
        EXPECT_EQ(c.msg->data, strlen(c.text));
        // Stored texts have at most 255 bytes, as the encoder tests show, so 256 leaves room for
        // the terminator.
        char buf[256];
        EXPECT_STREQ(decompress(c.msg, buf), c.text);
    }
}

// Hand-made tables: a = 00, b = 01, then 3-bit codes for the interned-string
// reference (100), word 0 (101), word 1 (110) and U+00E9 (111). Word 0 is
// "ab"; word 1 is word 0 followed by "b".
const uint8_t hand_lengths[13] = {0, 2, 4};
// Symbols in code order: two with 2-bit codes, then four with 3-bit codes. The 3-bit codes start
// at 100, which is the last 2-bit code 01 plus one, shifted left.
const uint8_t hand_values[] = {'a', 'b', 1, 128, 129, 0xE9};
// Both words take two stored bytes, and the first entry counts them. Word 1 counts as two although
// it expands to the three letters "abb", because its reference to word 0 is a single byte.
const uint8_t hand_wlencount[10] = {2};
const uint8_t hand_words[] = {'a', 'b', 128, 'b'};
const qv_message_tables_t hand_tables = {hand_lengths, hand_values, hand_wlencount, hand_words};

// A record is the decoded length in bytes, then the codes packed from the highest bit down.
struct hand_case_t {
    const char *what;
    std::vector<uint8_t> record;
    std::string text;
};

// Decoding stops once the stored length is reached; there is no end code. In the interned-string
// case 100 is the reference and the next 11 bits, 00000010110, are 22. The long case adds up to 1
// + 2 + 3 + 8 = 14 bytes.
TEST_F(MessagesTest, DecoderFollowsTheStoredFormat) {
    // __name__ is interned string 23: the reference stores 22 in 11 bits.
    const hand_case_t cases[] = {
        {"length 0 reads no bits", {0}, ""},
        {"plain symbols", {4, 0b00010001}, "abab"},
        {"two-byte symbol", {3, 0b00111000}, "a\xc3\xa9"},
        {"a word", {2, 0b10100000}, "ab"},
        {"a word inside a word", {3, 0b11000000}, "abb"},
        {"an interned string longer than any word", {8, 0b10000000, 0b01011000}, "__name__"},
        {"everything, across byte boundaries", {14, 0b00111110, 0b10000000, 0b01011000}, "a\xc3\xa9" "abb__name__"},
        {"bits after the last symbol are ignored", {1, 0b00111111}, "a"},
    };
    for (const hand_case_t &c : cases) {
        EXPECT_EQ(expand(&hand_tables, (qv_rom_error_text_t)c.record.data()), c.text) << c.what;
    }
}

// ---- the encoder ------------------------------------------------------------------------

struct encoding_t {
    // In the order of the fields of qv_message_tables_t: code lengths, symbol values, word length
    // counts, words.
    std::vector<uint8_t> tables[4];
    std::vector<std::pair<std::string, std::vector<uint8_t>>> records;
};

// Takes two digits per byte, so "c3a9" gives C3 A9. Empty input gives no bytes and a leftover
// single digit is dropped.
std::vector<uint8_t> from_hex(const std::string &hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back((uint8_t)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    }
    return out;
}

// The process id keeps test processes running side by side apart. Runs within one process reuse
// the names, so run_encoder removes its files before it returns.
std::string temp_path(const char *name) {
    return std::string("/tmp/tw_messages_") + std::to_string(getpid()) + "_" + name;
}

// Runs the encoder over one source file; returns its exit status.
int run_encoder(const std::string &source, encoding_t *out) {
    std::string src_path = temp_path("src.cpp"), list_path = temp_path("list"), dump_path = temp_path("dump");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // encoder starts.
    std::ofstream(src_path) << source;
    std::ofstream(list_path) << src_path << "\n";
    std::string cmd = "/usr/bin/python3 " TW_SOURCE_DIR "/tools/gen_messages.py --sources " + list_path +
                      " --qstr " TW_BINARY_DIR "/include-roots/core/genhdr/qstrdefs.generated.h --dump " + dump_path + " 2>/dev/null";
    int status = system(cmd.c_str());
    std::ifstream dump(dump_path);
    std::string line;
    // The first four dump lines are the tables. If the encoder fails and leaves no dump, both
    // loops end at once and out stays empty.
    for (int i = 0; i < 4 && std::getline(dump, line); ++i) {
        out->tables[i] = from_hex(line);
    }
    while (std::getline(dump, line)) {
        // Text and record are both in hex, so spaces or newlines in a message cannot break the
        // line format. The empty message gives a line that starts with the space.
        size_t space = line.find(' ');
        std::vector<uint8_t> text = from_hex(line.substr(0, space));
        out->records.push_back({std::string(text.begin(), text.end()), from_hex(line.substr(space + 1))});
    }
    unlink(src_path.c_str());
    unlink(list_path.c_str());
    unlink(dump_path.c_str());
    return status;
}

TEST_F(MessagesTest, EncoderRoundTripsAwkwardMessages) {
    // Repeated phrases (dictionary words, nested), two-byte symbols, an
    // interned name, escapes and concatenated literals.
    const char *source =
        "a = QV_ERROR_TEXT(\"\");\n"
        "b = QV_ERROR_TEXT(\"argument must be an integer\");\n"
        "c = QV_ERROR_TEXT(\"argument must be an integer or None\");\n"
        "d = QV_ERROR_TEXT(\"argument must be an integer\" \" in range\");\n"
        "e = QV_ERROR_TEXT(\"\\xc3\\xa9t\\xc3\\xa9 \\u00ff \\\"quoted\\\"\\n\\ttab\");\n"
        "f = QV_ERROR_TEXT(\"no attribute __qualname__ on this integer argument\");\n"
        "g = QV_ERROR_TEXT(\"must be an integer, must be an integer, must be an integer\");\n"
        "// QV_ERROR_TEXT(\"a comment declares nothing\")\n";
    encoding_t enc;
    ASSERT_EQ(run_encoder(source, &enc), 0);
    // Points into the vectors of enc, which must stay alive and unchanged while tables is in use.
    qv_message_tables_t tables = {enc.tables[0].data(), enc.tables[1].data(), enc.tables[2].data(),
                                  enc.tables[3].data()};
    ASSERT_EQ(enc.tables[0].size(), 13u);
    EXPECT_EQ(enc.tables[0][0], 0) << "no 1-bit codes";
    // Messages a to g: adjacent literals join into one message, and the call inside the comment
    // adds none.
    ASSERT_EQ(enc.records.size(), 7u);
    for (const auto &[text, record] : enc.records) {
        EXPECT_EQ(expand(&tables, (qv_rom_error_text_t)record.data()), text);
        EXPECT_NE(text, "a comment declares nothing");
    }
    // The inputs were chosen so that every feature of the format is used.
    const std::vector<uint8_t> &values = enc.tables[1], &words = enc.tables[3];
    EXPECT_NE(std::find(values.begin(), values.end(), 1), values.end()) << "an interned-string reference";
    // Values 128 to 207 refer to words, while 208 and up are characters, such as 0xE9 for U+00E9.
    EXPECT_NE(std::find_if(values.begin(), values.end(), [](uint8_t v) { return v >= 208; }), values.end())
        << "a two-byte symbol";
    EXPECT_NE(std::find_if(words.begin(), words.end(), [](uint8_t b) { return b >= 128 && b < 208; }), words.end())
        << "a word inside a word";
}

TEST_F(MessagesTest, EncoderRefusesWhatCannotBeStored) {
    const std::string long_text(256, 'x');
    // The reasons in turn: 256 exceeds the one-byte length, U+0100 exceeds a one-byte symbol,
    // U+00C0 is 192 and falls among the word references, and 1 marks an interned string.
    const std::string refused[] = {
        "QV_ERROR_TEXT(\"" + long_text + "\")",
        "QV_ERROR_TEXT(\"\\u0100 is above U+00FF\")",
        "QV_ERROR_TEXT(\"\\xc3\\x80 is a word symbol\")",
        "QV_ERROR_TEXT(\"byte \\x01 is the reference symbol\")",
    };
    // One run per message, so that one refusal cannot hide that another message was accepted.
    for (const std::string &source : refused) {
        encoding_t enc;
        EXPECT_NE(run_encoder(source, &enc), 0) << source.substr(0, 60);
    }
    encoding_t enc;
    // The longest text that fits, which ties the first refusal above to its length.
    EXPECT_EQ(run_encoder("QV_ERROR_TEXT(\"" + std::string(255, 'x') + "\")", &enc), 0) << "255 bytes fit";
}

} // namespace

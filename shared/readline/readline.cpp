#include "shared/readline/readline.h"

#include <cstring>

#include "py/misc.h"
#include "py/mpstate.h"
#include "py/print.h"
#include "shared/runtime/repl.h"
#include "supervisor/shared/serial.h"

namespace {

enum escape_seq_t : uint8_t {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,
    ESEQ_ESC_BRACKET = 2,
    ESEQ_ESC_BRACKET_DIGIT = 3,
    ESEQ_ESC_O = 4,
};

// auto_indent_state bits.
constexpr uint8_t AUTO_INDENT_ENABLED = 1;
constexpr uint8_t AUTO_INDENT_JUST_ADDED = 2;

constexpr int HISTORY_SIZE = QV_READLINE_HIST_SIZE;

struct readline_t {
    vstr_t *line;
    size_t orig_line_len; // where this line starts in `line`
    escape_seq_t escape_seq;
    int hist_cur; // the history entry shown, -1 for none
    size_t cursor_pos;
    uint8_t utf8_cont_chars;  // continuation bytes of the open character received
    uint8_t utf8_cont_needed; // continuation bytes it needs; 0: no character open
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
};

readline_t rl;

void write_bytes(const char *text, size_t len) {
    if (len > 0) {
        qv_hal_stdout_tx_strn(text, len);
    }
}

void write_str(const char *text) {
    write_bytes(text, strlen(text));
}

bool is_continuation(byte b) {
    return (b & 0xC0) == 0x80;
}

// Continuation bytes a lead byte announces.
uint8_t continuation_count(byte lead) {
    return lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
}

// Characters (not bytes) in line[from, to).
size_t columns(size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; ++i) {
        n += !is_continuation((byte)rl.line->buf[i]);
    }
    return n;
}

// Bytes of the character that ends at pos (pos > line start).
size_t char_len_before(size_t pos) {
    size_t start = pos - 1;
    while (start > rl.orig_line_len && is_continuation((byte)rl.line->buf[start])) {
        --start;
    }
    return pos - start;
}

// Bytes of the character that starts at pos (pos < line end).
size_t char_len_at(size_t pos) {
    size_t end = pos + 1;
    while (end < rl.line->len && is_continuation((byte)rl.line->buf[end])) {
        ++end;
    }
    return end - pos;
}

void move_cursor_back(size_t n) {
    while (n > 0) {
        if (n <= 4) {
            write_bytes("\b\b\b\b", n);
            return;
        }
        // The sequence carries at most four digits.
        size_t step = n > 9999 ? 9999 : n;
        char seq[8] = {'\x1b', '['};
        size_t len = 2;
        for (size_t unit = step >= 1000 ? 1000 : step >= 100 ? 100 : step >= 10 ? 10 : 1; unit > 0; unit /= 10) {
            seq[len++] = (char)('0' + step / unit % 10);
        }
        seq[len++] = 'D';
        write_bytes(seq, len);
        n -= step;
    }
}

void erase_line_from_cursor() {
    write_str("\x1b[K");
}

// After a change to the line from byte pos on: the terminal's cursor stands
// back_cols characters right of pos. Redraws from pos to the end (erasing
// what a shorter line left behind) and leaves the cursor at new_cursor.
void redraw_from(size_t pos, size_t back_cols, size_t old_len, size_t new_cursor) {
    move_cursor_back(back_cols);
    if (rl.line->len < old_len) {
        erase_line_from_cursor();
    }
    write_bytes(rl.line->buf + pos, rl.line->len - pos);
    move_cursor_back(columns(new_cursor, rl.line->len));
    rl.cursor_pos = new_cursor;
}

void insert_at_cursor(const char *text, size_t len) {
    size_t old_len = rl.line->len;
    for (size_t i = 0; i < len; ++i) {
        vstr_ins_byte(rl.line, rl.cursor_pos + i, (byte)text[i]);
    }
    redraw_from(rl.cursor_pos, 0, old_len, rl.cursor_pos + len);
}

void delete_before_cursor(size_t n) {
    size_t old_len = rl.line->len;
    size_t pos = rl.cursor_pos - n;
    size_t back = columns(pos, rl.cursor_pos);
    vstr_cut_out_bytes(rl.line, pos, n);
    redraw_from(pos, back, old_len, pos);
}

void go_home() {
    move_cursor_back(columns(rl.orig_line_len, rl.cursor_pos));
    rl.cursor_pos = rl.orig_line_len;
}

void go_end() {
    write_bytes(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    rl.cursor_pos = rl.line->len;
}

// Replaces the text of this line with text (null: nothing).
void replace_line(const char *text) {
    size_t old_len = rl.line->len;
    size_t back = columns(rl.orig_line_len, rl.cursor_pos);
    rl.line->len = rl.orig_line_len;
    if (text != nullptr) {
        vstr_add_str(rl.line, text);
    }
    redraw_from(rl.orig_line_len, back, old_len, rl.line->len);
}

void history_back() {
    const char **hist = QV_STATE_VM(readline_hist);
    if (rl.hist_cur < HISTORY_SIZE - 1 && hist[rl.hist_cur + 1] != nullptr) {
        ++rl.hist_cur;
        replace_line(hist[rl.hist_cur]);
    }
}

void history_forward() {
    if (rl.hist_cur >= 0) {
        --rl.hist_cur;
        replace_line(rl.hist_cur >= 0 ? QV_STATE_VM(readline_hist)[rl.hist_cur] : nullptr);
    }
}

void cursor_left() {
    if (rl.cursor_pos > rl.orig_line_len) {
        // A whole character: stopping inside one would split it on the next insert.
        rl.cursor_pos -= char_len_before(rl.cursor_pos);
        move_cursor_back(1);
    }
}

void cursor_right() {
    if (rl.cursor_pos < rl.line->len) {
        size_t n = char_len_at(rl.cursor_pos);
        write_bytes(rl.line->buf + rl.cursor_pos, n);
        rl.cursor_pos += n;
    }
}

void delete_under_cursor() {
    if (rl.cursor_pos < rl.line->len) {
        size_t old_len = rl.line->len;
        vstr_cut_out_bytes(rl.line, rl.cursor_pos, char_len_at(rl.cursor_pos));
        redraw_from(rl.cursor_pos, 0, old_len, rl.cursor_pos);
    }
}

void backspace() {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t spaces = 0;
    for (size_t i = rl.orig_line_len; i < rl.cursor_pos && rl.line->buf[i] == ' '; ++i) {
        ++spaces;
    }
    bool only_indent = spaces == rl.cursor_pos - rl.orig_line_len && spaces >= 4;
    delete_before_cursor(only_indent ? 4 : char_len_before(rl.cursor_pos));
}

// Writes the prompt and the line up to the cursor again, then the rest.
void redraw_whole_line() {
    write_str(rl.prompt);
    write_bytes(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    redraw_from(rl.cursor_pos, 0, rl.line->len, rl.cursor_pos);
}

void tab() {
    if (rl.line->len > 0 && rl.cursor_pos > 0 && unichar_isspace((byte)rl.line->buf[rl.cursor_pos - 1])) {
        insert_at_cursor("    ", 4);
        return;
    }
    const char *completion;
    int n = qv_repl_autocomplete(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len, &qv_plat_print,
                                 &completion);
    if (n == -1) {
        redraw_whole_line();
    } else if (n > 0) {
        insert_at_cursor(completion, (size_t)n);
    }
}

// Drops the bytes of a character whose continuation bytes never came.
void drop_open_character() {
    if (rl.utf8_cont_needed > 0) {
        vstr_cut_out_bytes(rl.line, rl.cursor_pos, 1u + rl.utf8_cont_chars);
        rl.utf8_cont_needed = 0;
        rl.utf8_cont_chars = 0;
    }
}

void insert_byte(byte c) {
    if (is_continuation(c)) {
        if (rl.utf8_cont_needed == 0) {
            return; // no lead byte: it belongs to no character
        }
        vstr_ins_byte(rl.line, rl.cursor_pos + 1 + rl.utf8_cont_chars, c);
        if (++rl.utf8_cont_chars < rl.utf8_cont_needed) {
            return;
        }
        size_t n = 1u + rl.utf8_cont_chars;
        rl.utf8_cont_needed = 0;
        rl.utf8_cont_chars = 0;
        redraw_from(rl.cursor_pos, 0, rl.line->len, rl.cursor_pos + n);
        return;
    }
    if (c >= 0xF8) {
        return; // starts no UTF-8 character
    }
    uint8_t needed = continuation_count(c);
    if (needed == 0) {
        insert_at_cursor((const char *)&c, 1);
        return;
    }
    // Shown once the whole character is here.
    vstr_ins_byte(rl.line, rl.cursor_pos, c);
    rl.utf8_cont_needed = needed;
    rl.utf8_cont_chars = 0;
}

void enter_key() {
    write_str("\r\n");
    vstr_null_terminated_str(rl.line);
    readline_push_history(rl.line->buf + rl.orig_line_len);
}

// Home and end in their ESC [ digit ~ forms; 3 is delete.
void escape_digit_tilde(char digit) {
    switch (digit) {
    case '1':
    case '7':
        go_home();
        break;
    case '4':
    case '8':
        go_end();
        break;
    case '3':
        delete_under_cursor();
        break;
    default:
        break;
    }
}

void escape_bracket(int c) {
    switch (c) {
    case 'A':
        history_back();
        break;
    case 'B':
        history_forward();
        break;
    case 'C':
        cursor_right();
        break;
    case 'D':
        cursor_left();
        break;
    case 'H':
        go_home();
        break;
    case 'F':
        go_end();
        break;
    default:
        break;
    }
}

// One byte inside an escape sequence.
void process_escape(int c) {
    escape_seq_t state = rl.escape_seq;
    rl.escape_seq = ESEQ_NONE;
    switch (state) {
    case ESEQ_ESC:
        if (c == '[') {
            rl.escape_seq = ESEQ_ESC_BRACKET;
        } else if (c == 'O') {
            rl.escape_seq = ESEQ_ESC_O;
        }
        break;
    case ESEQ_ESC_BRACKET:
        if (c >= '0' && c <= '9') {
            rl.escape_seq_buf[0] = (char)c;
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
        } else {
            escape_bracket(c);
        }
        break;
    case ESEQ_ESC_BRACKET_DIGIT:
        if (c == '~') {
            escape_digit_tilde(rl.escape_seq_buf[0]);
        }
        break;
    case ESEQ_ESC_O:
        if (c == 'H') {
            go_home();
        } else if (c == 'F') {
            go_end();
        }
        break;
    case ESEQ_NONE:
        break;
    }
}

// Indents a new line of a statement like the line before it, one level more
// after a ":"; two blank lines in a row end the indentation.
void auto_indent() {
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED)) {
        return;
    }
    const vstr_t *line = rl.line;
    if (line->len < 2 || line->buf[line->len - 1] != '\n') {
        return;
    }
    size_t end = line->len - 1;
    size_t start = end;
    while (start > 0 && line->buf[start - 1] != '\n') {
        --start;
    }
    size_t leading = 0;
    while (start + leading < end && line->buf[start + leading] == ' ') {
        ++leading;
    }
    bool blank = start + leading == end;
    if (blank && start > 0) {
        size_t prev_end = start - 1;
        size_t prev_start = prev_end;
        while (prev_start > 0 && line->buf[prev_start - 1] != '\n') {
            --prev_start;
        }
        bool prev_blank = true;
        for (size_t i = prev_start; i < prev_end; ++i) {
            prev_blank = prev_blank && line->buf[i] == ' ';
        }
        if (prev_blank) {
            return;
        }
    }
    size_t levels = leading / 4 + (end > start && line->buf[end - 1] == ':' ? 1 : 0);
    for (size_t i = 0; i < levels; ++i) {
        vstr_add_strn(rl.line, "    ", 4);
        write_bytes("    ", 4);
        rl.cursor_pos += 4;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

// A byte outside an escape sequence: -2 to go on editing, else the result.
int process_plain(int c) {
    bool empty = rl.line->len == rl.orig_line_len;
    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && empty) {
        return c;
    }
    switch (c) {
    case CHAR_CTRL_A:
        go_home();
        break;
    case CHAR_CTRL_B:
    case CHAR_CTRL_D:
        break;
    case CHAR_CTRL_C:
        return c;
    case CHAR_CTRL_E:
        go_end();
        break;
    case '\r':
        enter_key();
        return 0;
    case '\n':
        break;
    case 27:
        rl.escape_seq = ESEQ_ESC;
        break;
    case 8:
    case 127:
        backspace();
        break;
    case 12:
        write_str("\x1b[;H\x1b[2J");
        redraw_whole_line();
        break;
    case '\t':
        // Right after an automatic indent, Tab keeps it and turns the
        // indentation off for the statement.
        if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
            rl.auto_indent_state = 0;
        } else {
            tab();
        }
        break;
    case ' ':
        // Pasted indentation: the first space takes the place of the
        // automatic indent, so what follows keeps its own spaces.
        if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
            rl.auto_indent_state = 0;
            delete_before_cursor(3);
        } else {
            insert_byte(' ');
        }
        break;
    default:
        if (c >= 32) {
            insert_byte((byte)c);
        }
        break;
    }
    return -2;
}

} // namespace

void readline_init0(void) {
    for (int i = 0; i < HISTORY_SIZE; ++i) {
        QV_STATE_VM(readline_hist)[i] = nullptr;
    }
}

void readline_push_history(const char *text) {
    const char **hist = QV_STATE_VM(readline_hist);
    if (text[0] == '\0' || (hist[0] != nullptr && strcmp(hist[0], text) == 0)) {
        return;
    }
    size_t len = strlen(text);
    char *copy = (char *)m_malloc_maybe(len + 1);
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, text, len + 1);
    for (int i = HISTORY_SIZE - 1; i > 0; --i) {
        hist[i] = hist[i - 1];
    }
    hist[0] = copy;
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = line->len;
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_needed = 0;
    rl.prompt = prompt;
    write_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    auto_indent();
}

int readline_process_char(int c) {
    int result = -2;
    // Anything but a continuation byte ends a character still waiting for one.
    if (!is_continuation((byte)c) || rl.escape_seq != ESEQ_NONE) {
        drop_open_character();
    }
    if (rl.escape_seq != ESEQ_NONE) {
        process_escape(c);
    } else {
        result = process_plain(c);
    }
    if (result >= 0) {
        return result;
    }
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    return -1;
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int result = readline_process_char(qv_hal_stdin_rx_chr());
        if (result >= 0) {
            return result;
        }
    }
}

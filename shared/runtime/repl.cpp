#include "shared/runtime/repl.h"

#include <cstring>

#include "py/builtin.h"
#include "py/mpstate.h"
#include "py/runtime.h"

namespace {

bool is_identifier_char(char c) {
    return unichar_isident((byte)c);
}

bool starts_with_word(const char *text, const char *word) {
    size_t n = strlen(word);
    return strncmp(text, word, n) == 0 && !is_identifier_char(text[n]);
}

bool starts_with_compound_keyword(const char *text) {
    static const char *const keywords[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    if (text[0] == '@') {
        return true;
    }
    for (const char *word : keywords) {
        if (starts_with_word(text, word)) {
            return true;
        }
    }
    return false;
}

enum quote_t { Q_NONE, Q_1_SINGLE, Q_1_DOUBLE, Q_3_SINGLE, Q_3_DOUBLE };

// ---- completion ----------------------------------------------------------

constexpr int WORD_SLOT_LEN = 16;
constexpr int MAX_LINE_LEN = 64;

struct module_name_search_t {
    qstr name;
    bool found;
};

void match_module_name(void *ctx, qstr name) {
    module_name_search_t *search = static_cast<module_name_search_t *>(ctx);
    search->found = search->found || search->name == name;
}

bool is_builtin_module_name(qstr q) {
    module_name_search_t search = {q, false};
    qv_module_for_each_builtin_name(match_module_name, &search);
    return search.found;
}

// Whether obj has attribute q, without raising; obj null asks for a
// built-in module name.
bool has_name(qv_obj_t obj, qstr q) {
    if (obj == QV_OBJ_NULL) {
        return is_builtin_module_name(q);
    }
    qv_obj_t dest[2];
    qv_load_method_protected(obj, q, dest, true);
    return dest[0] != QV_OBJ_NULL;
}

size_t qstr_count() {
    const qstr_pool_t *pool = QV_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

// The candidate qstr at or after *q for the typed part, or 0 when none is left.
qstr next_candidate(qstr *q, qv_obj_t obj, const char *part, size_t part_len) {
    for (size_t total = qstr_count(); *q < total; ++*q) {
        size_t len;
        const char *text = (const char *)qstr_data(*q, &len);
        bool prefix = len >= part_len && memcmp(text, part, part_len) == 0;
        if (prefix && (part_len > 0 || text[0] != '_') && has_name(obj, *q)) {
            return (*q)++;
        }
    }
    return 0;
}

void print_candidates(const qv_print_t *print, qv_obj_t obj, const char *part, size_t part_len) {
    int line_len = MAX_LINE_LEN + 1; // the first name starts a new line
    qstr q = 2;
    for (qstr match; (match = next_candidate(&q, obj, part, part_len)) != 0;) {
        size_t len;
        const char *text = (const char *)qstr_data(match, &len);
        int gap = (line_len + WORD_SLOT_LEN - 1) / WORD_SLOT_LEN * WORD_SLOT_LEN - line_len;
        if (gap < 2) {
            gap += WORD_SLOT_LEN;
        }
        if (line_len + gap + (int)len <= MAX_LINE_LEN) {
            for (int i = 0; i < gap; ++i) {
                qv_print_str(print, " ");
            }
            qv_printf(print, "%s", text);
            line_len += gap + (int)len;
        } else {
            qv_printf(print, "\n%s", text);
            line_len = (int)len;
        }
    }
    qv_print_str(print, "\n");
}

int autocomplete(const char *text, size_t len, const qv_print_t *print, const char **completion) {
    const char *end = text + len;
    const char *name = end;
    while (name > text && (is_identifier_char(name[-1]) || name[-1] == '.')) {
        --name;
    }
    qv_obj_t obj = QV_OBJ_FROM_PTR(&qv_module___main__);
    const char *part = name;
    for (const char *dot; (dot = (const char *)memchr(part, '.', (size_t)(end - part))) != nullptr; part = dot + 1) {
        qstr q = qstr_find_strn(part, (size_t)(dot - part));
        if (q == QV_QSTRnull) {
            return 0;
        }
        qv_obj_t dest[2];
        qv_load_method_protected(obj, q, dest, true);
        if (dest[0] == QV_OBJ_NULL) {
            return 0;
        }
        obj = dest[0];
    }
    if (len > 6 && strncmp(text, "import ", 7) == 0) {
        obj = QV_OBJ_NULL;
    }
    size_t part_len = (size_t)(end - part);

    qstr q = 2;
    qstr first = next_candidate(&q, obj, part, part_len);
    if (first == 0) {
        static const char import_word[] = "import ";
        if (name == text && len > 0 && len < sizeof(import_word) - 1 && strncmp(text, import_word, len) == 0) {
            *completion = import_word + len;
            return (int)(sizeof(import_word) - 1 - len);
        }
        return 0;
    }
    size_t first_len;
    const char *first_text = (const char *)qstr_data(first, &first_len);
    size_t prefix_len = first_len;
    bool several = false;
    for (qstr match; (match = next_candidate(&q, obj, part, part_len)) != 0;) {
        several = true;
        size_t match_len;
        const char *match_text = (const char *)qstr_data(match, &match_len);
        size_t common = 0;
        while (common < prefix_len && common < match_len && first_text[common] == match_text[common]) {
            ++common;
        }
        prefix_len = common;
    }
    if (!several || prefix_len > part_len) {
        *completion = first_text + part_len;
        return (int)(prefix_len - part_len);
    }
    print_candidates(print, obj, part, part_len);
    return -1;
}

} // namespace

bool qv_repl_continue_with_input(const char *text) {
    if (text[0] == '\0') {
        return false;
    }
    bool compound = starts_with_compound_keyword(text);
    quote_t quote = Q_NONE;
    int paren = 0, bracket = 0, brace = 0;
    const char *i = text;
    for (; *i != '\0'; ++i) {
        char c = *i;
        if (c == '\'' || c == '"') {
            bool triple = i[1] == c && i[2] == c;
            quote_t single = c == '\'' ? Q_1_SINGLE : Q_1_DOUBLE;
            quote_t three = c == '\'' ? Q_3_SINGLE : Q_3_DOUBLE;
            if (quote == Q_NONE) {
                quote = triple ? three : single;
                i += triple ? 2 : 0;
            } else if (quote == single) {
                quote = Q_NONE;
            } else if (quote == three && triple) {
                quote = Q_NONE;
                i += 2;
            }
        } else if (quote != Q_NONE && c == '\\' && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
            ++i;
        } else if (quote == Q_NONE) {
            paren += c == '(' ? 1 : c == ')' ? -1 : 0;
            bracket += c == '[' ? 1 : c == ']' ? -1 : 0;
            brace += c == '{' ? 1 : c == '}' ? -1 : 0;
        }
    }
    char last = i[-1];
    return quote == Q_3_SINGLE || quote == Q_3_DOUBLE ||
           (quote == Q_NONE && (paren > 0 || bracket > 0 || brace > 0)) || last == '\\' || (compound && last != '\n');
}

int qv_repl_autocomplete(const char *text, size_t len, const qv_print_t *print, const char **completion) {
    // Attribute lookups may warn (deprecated names); the prompt stays clean.
    qv_warnings_action_t saved = QV_STATE_THREAD(warnings_action);
    QV_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    int result = autocomplete(text, len, print, completion);
    QV_STATE_THREAD(warnings_action) = saved;
    return result;
}

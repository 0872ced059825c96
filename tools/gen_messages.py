#!/usr/bin/env python3
"""Build-time encoder of the compressed message store.

Reads every firmware source for QV_ERROR_TEXT("...") declarations, builds the
shared tables (dictionary words, canonical Huffman code) and writes one record
per message into a generated C++ file (see
py/messages.h for the stored form).

    gen_messages.py --sources LIST --qstr QSTRDEFS --out CPP --test-out INC [--stamp FILE]
    gen_messages.py --sources LIST --qstr QSTRDEFS --dump TXT

--dump writes the tables and records as hexadecimal text instead (one table
per line, then one "text-in-hex record-in-hex" line per message), so that
tests can check the encoder on messages of their own.

LIST names one source file per line. QSTRDEFS is the generated qstr header
(QDEF0/QDEF1 lines in number order); when it is missing no interned-string
references are used. Outputs are rewritten only when their content changes, so
an unchanged message set recompiles nothing; when the messages and
interned-string numbers are those of the last run, encoding is skipped.

The build fails (exit status 1) when a message cannot be stored: longer than
255 bytes, or holding a character the symbol alphabet lacks (byte 0x01, NUL,
code points U+0080 .. U+00CF and above U+00FF), or when the tables would break
their limits (codes of 2 to 13 bits, at most 80 words of 2 to 11 bytes).
"""

import argparse
import hashlib
import heapq
import os
import re
import sys

MAX_TEXT_LEN = 255
MIN_CODE_BITS = 2
MAX_CODE_BITS = 13
MAX_WORDS = 80
MIN_WORD_LEN = 2
MAX_WORD_LEN = 11
WORD_SYMBOL_BASE = 128
QSTR_SYMBOL = 1
QSTR_BITS = 11
# A qstr reference costs its symbol's code plus 11 bits; shorter names are
# cheaper spelled out.
MIN_QSTR_REF_LEN = 5
# Rough cost of one symbol in bits, for choosing dictionary words.
ESTIMATED_SYMBOL_BITS = 5


class EncodeError(Exception):
    pass


# ---- reading the sources ----------------------------------------------------------------

SIMPLE_ESCAPES = {
    "n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11,
    "\\": 92, '"': 34, "'": 39, "?": 63,
}


def strip_comments(text):
    """The text with comments blanked out; string and character literals kept."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            end = n if end < 0 else end + len(delim) + 2
            out.append(text[i:end])
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def unescape(body):
    """Bytes of one C string literal's body (text decoded as latin-1)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(ord(c))
            i += 1
            continue
        e = body[i + 1]
        if e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 2
        elif e in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        elif e == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        elif e in "uU":
            digits = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + digits], 16)).encode("utf-8")
            i += 2 + digits
        else:
            raise EncodeError("unknown escape \\%s" % e)
    return bytes(out)


MESSAGE_RE = re.compile(r'\bQV_ERROR_TEXT\s*\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)')
LITERAL_RE = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def scan_messages(paths):
    messages = {}
    for path in paths:
        try:
            with open(path, "rb") as f:
                text = f.read().decode("latin-1")
        except FileNotFoundError:
            continue
        for m in MESSAGE_RE.finditer(strip_comments(text)):
            raw = b"".join(unescape(lit) for lit in LITERAL_RE.findall(m.group(1)))
            where = "%s:%d" % (path, text.count("\n", 0, m.start()) + 1)
            messages.setdefault(raw, where)
    return messages


QDEF_RE = re.compile(r'^\s*QDEF[01]\s*\(\s*\w+\s*,[^,]*,[^,]*,\s*"((?:[^"\\]|\\.)*)"\s*\)', re.M)


def read_qstrs(path):
    """Interned-string number for each text of the constant pools."""
    if not path or not os.path.exists(path):
        return {}
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    numbers = {}
    for number, m in enumerate(QDEF_RE.finditer(text)):
        numbers.setdefault(unescape(m.group(1)), number)
    return numbers


# ---- symbols -------------------------------------------------------------------------------

def to_symbols(raw, where):
    """A message as a byte string of symbols (plain code points only)."""
    if len(raw) > MAX_TEXT_LEN:
        raise EncodeError("%s: message is %d bytes; at most %d fit" % (where, len(raw), MAX_TEXT_LEN))
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        raise EncodeError("%s: message is not valid UTF-8" % where)
    out = bytearray()
    for ch in text:
        u = ord(ch)
        if u == 0 or u == QSTR_SYMBOL or (WORD_SYMBOL_BASE <= u < WORD_SYMBOL_BASE + MAX_WORDS) or u > 0xFF:
            raise EncodeError("%s: character U+%04X cannot be stored in a message" % (where, u))
        out.append(u)
    return bytes(out)


def expand_word(words, sym):
    """Expanded UTF-8 text of a provisional word symbol."""
    out = bytearray()
    for b in words[sym - WORD_SYMBOL_BASE]:
        if WORD_SYMBOL_BASE <= b < WORD_SYMBOL_BASE + MAX_WORDS:
            out += expand_word(words, b)
        else:
            out += chr(b).encode("utf-8")
    return bytes(out)


def substrings(seq):
    for i in range(len(seq) - 1):
        for length in range(MIN_WORD_LEN, min(MAX_WORD_LEN, len(seq) - i) + 1):
            yield seq[i:i + length]


def word_saving(candidate, count):
    return ESTIMATED_SYMBOL_BITS * count * (len(candidate) - 1) - 8 * len(candidate)


def choose_words(seqs):
    """Greedy dictionary: repeatedly take the substring that saves most and
    replace it by a new word symbol. Later words may contain earlier ones."""
    counts = {}
    for seq in seqs:
        for s in substrings(seq):
            counts[s] = counts.get(s, 0) + 1
    words = []
    while len(words) < MAX_WORDS:
        best, best_saving = None, 0
        for cand, count in counts.items():
            if count < 2:
                continue
            saving = word_saving(cand, count)
            if saving > best_saving or (saving == best_saving and best is not None and cand < best):
                best, best_saving = cand, saving
        if best is None:
            break
        symbol = bytes([WORD_SYMBOL_BASE + len(words)])
        words.append(best)
        for i, seq in enumerate(seqs):
            if best in seq:
                for s in substrings(seq):
                    counts[s] -= 1
                seqs[i] = seq.replace(best, symbol)
                for s in substrings(seqs[i]):
                    counts[s] = counts.get(s, 0) + 1
        counts = {s: c for s, c in counts.items() if c > 0}
    return words


def renumber_words(words, seqs):
    """Words grouped by length (shortest first, stable); references rewritten."""
    order = sorted(range(len(words)), key=lambda k: len(words[k]))
    new_number = {old: new for new, old in enumerate(order)}

    def rewrite(seq):
        return bytes(WORD_SYMBOL_BASE + new_number[b - WORD_SYMBOL_BASE]
                     if WORD_SYMBOL_BASE <= b < WORD_SYMBOL_BASE + MAX_WORDS else b for b in seq)

    return [rewrite(words[k]) for k in order], [rewrite(seq) for seq in seqs]


IDENT_RE = re.compile(rb"[A-Za-z_][A-Za-z0-9_]*")


def tokens_with_qstrs(seq, qstrs):
    """The symbols of a message, with whole identifiers that are interned
    strings (and not already dictionary words) turned into references."""
    tokens = []
    pos = 0
    for m in IDENT_RE.finditer(seq):
        name = m.group(0)
        before = seq[m.start() - 1] if m.start() > 0 else None
        after = seq[m.end()] if m.end() < len(seq) else None
        # A neighbouring word symbol could be part of the identifier.
        glued = any(b is not None and WORD_SYMBOL_BASE <= b < WORD_SYMBOL_BASE + MAX_WORDS for b in (before, after))
        number = qstrs.get(name)
        if len(name) >= MIN_QSTR_REF_LEN and number is not None and 1 <= number <= (1 << QSTR_BITS) and not glued:
            tokens.extend(seq[pos:m.start()])
            tokens.append(("q", number))
            pos = m.end()
    tokens.extend(seq[pos:])
    return tokens


# ---- the Huffman code ------------------------------------------------------------------------

def code_lengths(freq):
    """Code length per symbol: Huffman, then limited to 2 .. 13 bits."""
    symbols = sorted(freq)
    if not symbols:
        return {}
    if len(symbols) == 1:
        return {symbols[0]: MIN_CODE_BITS}
    heap = [(freq[s], i, [s]) for i, s in enumerate(symbols)]
    heapq.heapify(heap)
    depth = {s: 0 for s in symbols}
    tie = len(symbols)
    while len(heap) > 1:
        f1, _, s1 = heapq.heappop(heap)
        f2, _, s2 = heapq.heappop(heap)
        for s in s1 + s2:
            depth[s] += 1
        heapq.heappush(heap, (f1 + f2, tie, s1 + s2))
        tie += 1
    lengths = {s: min(max(d, MIN_CODE_BITS), MAX_CODE_BITS) for s, d in depth.items()}
    # Clamping long codes can over-fill the code space; lengthen the rarest
    # short codes until it fits again (Kraft's inequality).
    full = 1 << MAX_CODE_BITS
    while sum(1 << (MAX_CODE_BITS - l) for l in lengths.values()) > full:
        candidates = [s for s in symbols if lengths[s] < MAX_CODE_BITS]
        victim = max(candidates, key=lambda s: (lengths[s], -freq[s], s))
        lengths[victim] += 1
    return lengths


def canonical_codes(lengths):
    """(counts per length, values in code order, code per symbol)."""
    ordered = sorted(lengths, key=lambda s: (lengths[s], s))
    counts = [0] * MAX_CODE_BITS
    for s in ordered:
        counts[lengths[s] - 1] += 1
    codes = {}
    code = 0
    prev_len = 0
    for s in ordered:
        code <<= lengths[s] - prev_len
        prev_len = lengths[s]
        codes[s] = code
        code += 1
    return counts, ordered, codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.nbits = 0

    def put(self, value, nbits):
        for i in range(nbits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.nbits += 1
            if self.nbits == 8:
                self.out.append(self.acc)
                self.acc = self.nbits = 0

    def bytes(self):
        if self.nbits:
            return bytes(self.out) + bytes([self.acc << (8 - self.nbits)])
        return bytes(self.out)


# ---- the whole encoding ------------------------------------------------------------------------

def encode(messages, qstrs):
    """messages: {text bytes: where}. Returns (tables, {text: record bytes})."""
    texts = sorted(messages)
    seqs = [to_symbols(t, messages[t]) for t in texts]
    words = choose_words(seqs)
    words, seqs = renumber_words(words, seqs)
    qstr_texts = {number: text for text, number in qstrs.items()}

    token_lists = [tokens_with_qstrs(seq, qstrs) for seq in seqs]
    freq = {}
    for tokens in token_lists:
        for t in tokens:
            s = QSTR_SYMBOL if isinstance(t, tuple) else t
            freq[s] = freq.get(s, 0) + 1
    lengths = code_lengths(freq)
    counts, values, codes = canonical_codes(lengths)

    def expanded_len(tokens):
        n = 0
        for t in tokens:
            if isinstance(t, tuple):
                n += len(qstr_texts[t[1]])
            elif WORD_SYMBOL_BASE <= t < WORD_SYMBOL_BASE + MAX_WORDS:
                n += len(expand_word(words, t))
            else:
                n += len(chr(t).encode("utf-8"))
        return n

    records = {}
    for text, tokens in zip(texts, token_lists):
        if expanded_len(tokens) != len(text):
            raise EncodeError("%s: internal error, encoded length differs" % messages[text])
        w = BitWriter()
        for t in tokens:
            if isinstance(t, tuple):
                w.put(codes[QSTR_SYMBOL], lengths[QSTR_SYMBOL])
                w.put(t[1] - 1, QSTR_BITS)
            else:
                w.put(codes[t], lengths[t])
        records[text] = bytes([len(text)]) + w.bytes()

    wlencount = [0] * (MAX_WORD_LEN - MIN_WORD_LEN + 1)
    for word in words:
        wlencount[len(word) - MIN_WORD_LEN] += 1
    tables = {
        "lengths": counts,
        "values": values,
        "wlencount": wlencount,
        "words": b"".join(words),
    }
    check_limits(tables, lengths, words)
    return tables, records


def check_limits(tables, lengths, words):
    if any(l < MIN_CODE_BITS or l > MAX_CODE_BITS for l in lengths.values()):
        raise EncodeError("a code length is outside %d .. %d bits" % (MIN_CODE_BITS, MAX_CODE_BITS))
    if len(tables["lengths"]) != MAX_CODE_BITS or tables["lengths"][0] != 0:
        raise EncodeError("the length table must have %d entries and no 1-bit codes" % MAX_CODE_BITS)
    if len(words) > MAX_WORDS:
        raise EncodeError("%d dictionary words; at most %d" % (len(words), MAX_WORDS))
    if any(not MIN_WORD_LEN <= len(w) <= MAX_WORD_LEN for w in words):
        raise EncodeError("a dictionary word is outside %d .. %d bytes" % (MIN_WORD_LEN, MAX_WORD_LEN))


# ---- output -------------------------------------------------------------------------------------

def c_string(raw):
    out = []
    for b in raw:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def c_bytes(data):
    data = list(data) or [0]  # no zero-length arrays
    return ", ".join(str(b) for b in data)


def input_key(messages, qstrs):
    """A digest of everything the encoding depends on."""
    h = hashlib.sha256()
    for text in sorted(messages):
        h.update(len(text).to_bytes(2, "little") + text)
    for text, number in sorted(qstrs.items()):
        h.update(number.to_bytes(4, "little") + len(text).to_bytes(2, "little") + text)
    h.update(open(__file__, "rb").read())
    return h.hexdigest()


def encoded_key(path):
    """The input digest recorded in a generated file, or None."""
    try:
        with open(path, "r", encoding="latin-1") as f:
            first = f.readline()
    except FileNotFoundError:
        return None
    return first.split()[-1] if first.startswith("// input ") else None


def render_cpp(tables, records, key):
    lines = [
        "// input " + key,
        "// Generated by tools/gen_messages.py from the firmware's QV_ERROR_TEXT",
        "// declarations: the compressed messages of this build. Do not edit.",
        '#include "py/messages.h"',
        "",
        "static const uint8_t message_lengths[] = {%s};" % c_bytes(tables["lengths"]),
        "static const uint8_t message_values[] = {%s};" % c_bytes(tables["values"]),
        "static const uint8_t message_wlencount[] = {%s};" % c_bytes(tables["wlencount"]),
        "static const uint8_t message_words[] = {%s};" % c_bytes(tables["words"]),
        "const qv_message_tables_t qv_message_tables = {message_lengths, message_values, message_wlencount,",
        "                                               message_words};",
        "",
    ]
    for text in sorted(records):
        rec = records[text]
        lines.append("template <> const compressed_string qv_message<qv_message_text(%s)>::record[%d] = {%s};"
                     % (c_string(text), len(rec), ", ".join("{%d}" % b for b in rec)))
    return "\n".join(lines) + "\n"


def render_test_inc(records):
    lines = ["// Generated by tools/gen_messages.py: every message of this build, for tests."]
    lines += ["QV_MESSAGE_CASE(%s)" % c_string(text) for text in sorted(records)]
    return "\n".join(lines) + "\n"


def render_dump(tables, records):
    lines = [bytes(tables[name]).hex() for name in ("lengths", "values", "wlencount", "words")]
    lines += ["%s %s" % (text.hex(), records[text].hex()) for text in sorted(records)]
    return "\n".join(lines) + "\n"


def write_if_changed(path, content):
    try:
        with open(path, "r", encoding="latin-1") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="latin-1") as f:
        f.write(content)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sources", required=True, help="file listing one source path per line")
    ap.add_argument("--qstr", help="generated qstr header")
    ap.add_argument("--out", help="generated C++ file")
    ap.add_argument("--test-out", help="generated list of messages for tests")
    ap.add_argument("--dump", help="write the encoding as hexadecimal text instead")
    ap.add_argument("--stamp", help="file touched after every successful run")
    args = ap.parse_args()

    with open(args.sources) as f:
        paths = [line.strip() for line in f if line.strip()]
    try:
        messages = scan_messages(paths)
        qstrs = read_qstrs(args.qstr)
        key = input_key(messages, qstrs)
        # Encoding takes seconds; the sources change far more often than
        # the set of messages.
        unchanged = not args.dump and encoded_key(args.out) == key and os.path.exists(args.test_out)
        if not unchanged:
            tables, records = encode(messages, qstrs)
    except EncodeError as e:
        print("gen_messages: error: %s" % e, file=sys.stderr)
        return 1
    if args.dump:
        write_if_changed(args.dump, render_dump(tables, records))
        return 0
    if not unchanged:
        write_if_changed(args.out, render_cpp(tables, records, key))
        write_if_changed(args.test_out, render_test_inc(records))
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("%d messages\n" % len(messages))
    return 0


if __name__ == "__main__":
    sys.exit(main())

# A JSON-like text parser and dumper written in Python: sensor records as
# dicts of strings, numbers, booleans and lists, dumped with escapes and
# parsed back character by character.
import sys

ESCAPES = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\t": "\\t"}
UNESCAPES = {'"': '"', "\\": "\\", "n": "\n", "t": "\t", "/": "/"}
DIGITS = "0123456789-"


def dump_str(s, out):
    out.append('"')
    for c in s:
        out.append(ESCAPES.get(c, c))
    out.append('"')


def dump(value, out):
    if isinstance(value, str):
        dump_str(value, out)
    elif value is True:
        out.append("true")
    elif value is False:
        out.append("false")
    elif value is None:
        out.append("null")
    elif isinstance(value, int):
        out.append(str(value))
    elif isinstance(value, dict):
        out.append("{")
        sep = ""
        for key, item in value.items():
            out.append(sep)
            dump_str(key, out)
            out.append(": ")
            dump(item, out)
            sep = ", "
        out.append("}")
    else:
        out.append("[")
        sep = ""
        for item in value:
            out.append(sep)
            dump(item, out)
            sep = ", "
        out.append("]")


def dumps(value):
    out = []
    dump(value, out)
    return "".join(out)


class Reader:
    def __init__(self, text):
        self.text = text
        self.pos = 0

    def skip(self):
        text = self.text
        pos = self.pos
        while text[pos] in " \n\t":
            pos += 1
        self.pos = pos

    def value(self):
        self.skip()
        c = self.text[self.pos]
        if c == "{":
            return self.obj()
        if c == "[":
            return self.array()
        if c == '"':
            return self.string()
        if c in DIGITS:
            return self.number()
        for word, result in (("true", True), ("false", False), ("null", None)):
            if self.text.startswith(word, self.pos):
                self.pos += len(word)
                return result
        raise ValueError("bad value at %d" % self.pos)

    def string(self):
        text = self.text
        pos = self.pos + 1
        parts = []
        while True:
            c = text[pos]
            if c == '"':
                break
            if c == "\\":
                pos += 1
                parts.append(UNESCAPES[text[pos]])
            else:
                parts.append(c)
            pos += 1
        self.pos = pos + 1
        return "".join(parts)

    def number(self):
        text = self.text
        start = self.pos
        pos = start
        while text[pos] in DIGITS:
            pos += 1
        self.pos = pos
        return int(text[start:pos])

    def obj(self):
        result = {}
        self.pos += 1
        self.skip()
        if self.text[self.pos] == "}":
            self.pos += 1
            return result
        while True:
            self.skip()
            key = self.string()
            self.skip()
            self.pos += 1  # the colon
            result[key] = self.value()
            self.skip()
            c = self.text[self.pos]
            self.pos += 1
            if c == "}":
                return result

    def array(self):
        result = []
        self.pos += 1
        self.skip()
        if self.text[self.pos] == "]":
            self.pos += 1
            return result
        while True:
            result.append(self.value())
            self.skip()
            c = self.text[self.pos]
            self.pos += 1
            if c == "]":
                return result


def loads(text):
    return Reader(text).value()


def make_record(i):
    return {
        "id": i,
        "name": "sensor-%d" % i,
        "kind": ("temp", "humidity", "light")[i % 3],
        "ok": i % 5 != 0,
        "note": None if i % 4 else 'line\n"quoted"\tend',
        "samples": [(i * 7 + k * 13) % 1000 - 300 for k in range(6)],
        "where": {"room": "lab %d" % (i % 9), "shelf": i % 4},
    }


rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 200
records = [make_record(i) for i in range(60)]
total = 0
for r in range(rounds):
    text = dumps({"round": r, "records": records})
    back = loads(text)
    total += len(text) + (back["records"] == records) + len(back["records"][r % 60]["name"])
print(total)

# A recursive data serializer and parser: nested lists and dicts to a
# compact text form and back.
import sys

def dump(value, out):
    if isinstance(value, dict):
        out.append("{")
        first = True
        for k in value:
            if not first:
                out.append(",")
            first = False
            out.append(k)
            out.append(":")
            dump(value[k], out)
        out.append("}")
    elif isinstance(value, list):
        out.append("[")
        for i, item in enumerate(value):
            if i:
                out.append(",")
            dump(item, out)
        out.append("]")
    else:
        out.append(str(value))

class Parser:
    def __init__(self, text):
        self.text = text
        self.pos = 0

    def value(self):
        c = self.text[self.pos]
        if c == "{":
            return self.mapping()
        if c == "[":
            return self.sequence()
        return self.number()

    def mapping(self):
        self.pos += 1
        result = {}
        while self.text[self.pos] != "}":
            colon = self.text.index(":", self.pos)
            key = self.text[self.pos:colon]
            self.pos = colon + 1
            result[key] = self.value()
            if self.text[self.pos] == ",":
                self.pos += 1
        self.pos += 1
        return result

    def sequence(self):
        self.pos += 1
        result = []
        while self.text[self.pos] != "]":
            result.append(self.value())
            if self.text[self.pos] == ",":
                self.pos += 1
        self.pos += 1
        return result

    def number(self):
        start = self.pos
        text = self.text
        while self.pos < len(text) and text[self.pos] in "-0123456789":
            self.pos += 1
        return int(text[start:self.pos])

def make(depth, seed):
    if depth == 0:
        return seed * 37 % 1000 - 500
    if depth % 2:
        return [make(depth - 1, seed * 3 + i) for i in range(4)]
    return {"k%d" % i: make(depth - 1, seed + i) for i in range(3)}

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 120
data = make(6, 1)
total = 0
for _ in range(rounds):
    out = []
    dump(data, out)
    text = "".join(out)
    back = Parser(text).value()
    total += len(text) + (back == data)
print(total)

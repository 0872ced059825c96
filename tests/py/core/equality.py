# Equality and identity across the word forms and types (CPython is the oracle).
nan = float("nan")
inf = float("inf")


class Plain:
    pass


a = Plain()
b = Plain()
cases = [
    ("1 == 1.0", lambda: 1 == 1.0),
    ("1.0 == 1", lambda: 1.0 == 1),
    ("1 != 1.0", lambda: 1 != 1.0),
    ("'a' == 1", lambda: "a" == 1),
    ("1 == 'a'", lambda: 1 == "a"),
    ("1 == True", lambda: 1 == True),
    ("True == 1", lambda: True == 1),
    ("0 == False", lambda: 0 == False),
    ("True == 1.0", lambda: True == 1.0),
    ("None == 0", lambda: None == 0),
    ("None == None", lambda: None == None),
    ("nan == nan", lambda: nan == nan),
    ("nan != nan", lambda: nan != nan),
    ("nan is nan", lambda: nan is nan),
    ("inf == inf", lambda: inf == inf),
    ("2**40 == 2**40", lambda: 2**40 == 2**40),
    ("2**40 == 2.0**40", lambda: 2**40 == 2.0**40),
    ("(2**40 + 1) - 2**40 == 1", lambda: (2**40 + 1) - 2**40 == 1),
    ("'ab' == 'a' + 'b'", lambda: "ab" == "a" + "b"),
    ("'ab' * 20 == 'ab' * 20", lambda: "ab" * 20 == "ab" * 20),
    ("b'ab' == b'a' + b'b'", lambda: b"ab" == b"a" + b"b"),
    ("b'ab' != b'ab'", lambda: b"ab" != b"ab"),
    ("b'a' == 'a'", lambda: b"a" == "a"),
    ("'a' == b'a'", lambda: "a" == b"a"),
    ("b'x' * 30 == b'x' * 30", lambda: b"x" * 30 == b"x" * 30),
    ("a == a", lambda: a == a),
    ("a == b", lambda: a == b),
    ("a != b", lambda: a != b),
    ("object() == object()", lambda: object() == object()),
    ("Ellipsis == Ellipsis", lambda: Ellipsis == Ellipsis),
    ("NotImplemented == NotImplemented", lambda: NotImplemented == NotImplemented),
    ("Ellipsis == NotImplemented", lambda: Ellipsis == NotImplemented),
]
for text, case in cases:
    print(text, case())

# Equal keys find each other in a dict whatever their form.
d = {1: "int", "s": "str", b"b": "bytes"}
print(d[1.0], d[True], d["s" * 1], d[b"b" * 1])

# int() of text: interned and heap strings, slices of a longer string (whose
# characters are not followed by a terminator), signs, spaces, an underscore,
# the small/big boundary, errors, and a str subclass whose __int__ must win.
# Compared with CPython.

text = "12,-7, 0 ,+42,1_000,1073741823,1073741824,-1073741824,-1073741825," + "9" * 60 + ",0x10,,abc"
for part in text.split(","):
    try:
        print(repr(part[:20]), int(part))
    except ValueError:
        print(repr(part[:20]), "ValueError")

# Slices that end just before more digits.
long_text = "".join(str(i) for i in range(1000))
for start, end in ((0, 1), (10, 12), (100, 130), (5, 1500), (2000, 2890)):
    print(start, end, int(long_text[start:end]) % 1000000007)

print(int("  77  "), int("\t-5\n"), int(str(10**50)) == 10**50, int("0"), int("-0"), int("00"))


class Number(str):
    def __int__(self):
        return 99


print(int(Number("5")))

# Big integers to and from decimal text: numbers of thousands of digits read
# from text, multiplied and printed again.
import sys

digits = int(sys.argv[1]) if len(sys.argv) > 1 else 4000
text = "".join(str((i * 7 + 3) % 10) for i in range(digits))
total = 0
for i in range(8):
    n = int(text) + i
    s = str(n * 3)
    total += len(s) + int(s[-4:])
print(total, s[:12], s[-12:])

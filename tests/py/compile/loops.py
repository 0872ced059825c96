# for loops, including the counted form the compiler uses for range() with
# a constant step, and comprehensions (CPython is the oracle).

for i in range(3):
    pass
print(i)

print([i for i in range(5)], [i for i in range(2, 7)], [i for i in range(10, 0, -3)])

out = []
for i in range(5):
    i = i * 10  # rebinding the name does not change the count
    out.append(i)
print(out)

n = 4
out = []
for i in range(n):
    n = 1  # the end was evaluated once
    out.append(i)
print(out)

out = []
for i in range(1073741820, 1073741826):  # crosses the small-integer limit
    out.append(i - 1073741820)
print(out)

out = []
for i in range(-1073741822, -1073741830, -3):
    out.append(i)
print(out)

for i in range(0):
    print("never")
else:
    print("empty range else")

for i in range(3):
    if i == 1:
        break
else:
    print("not reached")
print("broke at", i)

try:
    for i in range(0, 5, 0):
        pass
except ValueError as e:
    print("zero step", type(e).__name__)

step = 2
print([i for i in range(0, 7, step)])


def range_shadowed():
    range = lambda n: [n, n]
    return [i for i in range(3)]


try:
    print(range_shadowed())
except Exception as e:
    print(type(e).__name__)

for a, (b, *c) in [(1, (2, 3, 4)), (5, (6,))]:
    print(a, b, c)

print({k: v for k, v in [("a", 1), ("b", 2)]})
print(sorted({x % 3 for x in range(10)}))
print(list(x * y for x in range(3) for y in range(3) if x != y))
print([[j for j in range(i)] for i in range(4)])
print(sum(x for x in range(10)), max((len(s) for s in ["a", "bcd", "ef"])))

matrix = [[1, 2], [3, 4]]
print([v for row in matrix for v in row if v % 2])


def nested_comprehension_closure():
    base = 100
    return [[base + i + j for j in range(2)] for i in range(2)]


print(nested_comprehension_closure())

it = iter([1, 2, 3])
for v in it:
    if v == 1:
        print("next inside", next(it))
print("done")

count = 0
while True:
    count += 1
    if count < 3:
        continue
    break
print(count)

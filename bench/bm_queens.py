# List backtracking: count the solutions of the n-queens problem.
import sys

def solve(n):
    cols = [False] * n
    diag1 = [False] * (2 * n)
    diag2 = [False] * (2 * n)
    placed = []
    count = 0

    def place(row):
        nonlocal count
        if row == n:
            count += 1
            return
        for c in range(n):
            if not cols[c] and not diag1[row + c] and not diag2[row - c + n]:
                cols[c] = diag1[row + c] = diag2[row - c + n] = True
                placed.append(c)
                place(row + 1)
                placed.pop()
                cols[c] = diag1[row + c] = diag2[row - c + n] = False

    place(0)
    return count

n = int(sys.argv[1]) if len(sys.argv) > 1 else 12
print(solve(n))

# sys.exit with an integer ends the program with that status; finally blocks
# and except clauses for other exceptions do not stop it.
import sys

try:
    try:
        sys.exit(3)
    except ValueError:
        print("not reached")
finally:
    print("finally")

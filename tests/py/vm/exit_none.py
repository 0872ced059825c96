# SystemExit() and sys.exit(None) end with status 0.
import sys

print("start")
sys.exit()

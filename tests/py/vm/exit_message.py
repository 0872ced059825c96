# SystemExit with a message: the message goes to standard error, status 1.
print("start")
raise SystemExit("bye")

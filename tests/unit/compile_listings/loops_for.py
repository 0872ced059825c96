for x in y:
    pass
else:
    z()
for x in y:
    if x:
        break
    continue
for a, b in y:
    pass

while 0:
    a()
else:
    b()
if 1:
    a()
else:
    b()
if 0:
    a()
elif x:
    b()
else:
    c()
while True:
    pass

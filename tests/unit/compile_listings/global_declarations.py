x = 1
def g():
    global x
    x = 2
def k():
    global z
    del z

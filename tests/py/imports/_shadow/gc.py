where = "the gc.py on the path"

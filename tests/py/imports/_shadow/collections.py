where = "the collections.py on the path"

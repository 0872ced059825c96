where = "the errno.py on the path"

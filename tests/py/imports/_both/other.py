where = "directory"

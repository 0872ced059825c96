# The module file wins over a directory of the same name without initialiser.
where = "file"

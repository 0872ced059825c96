# A module of a directory without __init__.py (a namespace package).
where = "nsp.inner"

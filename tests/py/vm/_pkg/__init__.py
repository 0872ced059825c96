# A package for the import tests; its submodule is not imported here.
name = "package"
_private = 1

# A package whose initialiser imports its own submodule relatively.
from . import mod_a
from .mod_a import value as a_value

loaded = "pkga"

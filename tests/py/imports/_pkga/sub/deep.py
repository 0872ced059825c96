from ..mod_a import value
from . import sibling

total = value + sibling.extra

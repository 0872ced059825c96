import a
import a.b.c
import a.b.c as d
from m import x, y as z
from . import x
from ..m import y
from ... import q
from m import *

# A module for `from _star import *`: names with a leading underscore stay out.
public = 1
_hidden = 2


def shout(s):
    return s.upper()

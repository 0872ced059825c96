# A module for calls_frames.py: its functions see its own globals.
name = "module"


def own_name():
    return name


def call_back(fn, x):
    # fn is main's; it sees main's globals, this frame keeps its own.
    return fn(x), name


def fail(x):
    raise ValueError("from module " + str(x))


def set_name(value):
    global name
    name = value

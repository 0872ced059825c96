# A submodule that `from _pkg import sub` must import on demand.
value = "sub value"


def helper():
    return "helper"

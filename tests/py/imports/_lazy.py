eager = 1


def __getattr__(name):
    if name.startswith("lazy_"):
        return "computed " + name
    raise AttributeError(name)

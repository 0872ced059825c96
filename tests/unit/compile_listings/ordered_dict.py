OrderedDict({1: 2, 3: 4})
OrderedDict({})
OrderedDict({1, 2})

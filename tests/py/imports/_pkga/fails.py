half_done = True
raise ValueError("a submodule that fails")

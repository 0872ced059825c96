attempts = 0
raise RuntimeError("raised while importing")

extra = 10

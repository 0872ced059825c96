# input: eval
a + 1

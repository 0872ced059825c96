# input: single
1 + 2

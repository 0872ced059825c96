# Underscores in number literals: one between two digits, or after a base
# prefix; doubled, leading, trailing or beside ".", "e" and "j" it is a
# SyntaxError. CPython is the oracle.
cases = ["1__0", "1_", "1_000", "0x_1", "0x1_", "0x__1", "0b_1", "0b1_", "0o_7", "0_0", "00_0", "1_.5", "1._5",
         "1.5_", "1.0_1", "1e_5", "1_e5", "1e5_", "1e1_0", "1_0j", "1_j", "1.5_j", "1__", "0_", "0__0", "0o1_7",
         "0O_1", "0X_F_F", "0xa_b", "0xa__b", "1_0.0_0e1_0", ".5_1", "0b1_0_1", "0x_", "1e+_5", "2e-1_0"]
for c in cases:
    try:
        print(c, repr(eval(c)))
    except SyntaxError:
        print(c, "SyntaxError")

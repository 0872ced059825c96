# Format fields: no type with a precision is "g" that keeps a ".0" (so it
# switches to the exponent form one digit sooner); "_" groups decimal digits
# by three and other bases by four, zero padding included; "," is refused
# with x, X, b, o, c, n and text, "_" with c, n and text, "#" with c.
# CPython is the oracle.
for value in (2.5, 0.25, 1234.5, 2.0, 200.0, 0.5, 10.0, 99.5, 1e-5, 0.0, -2.5, float("inf")):
    print(value, ["{:.%d}".format(p).format(value) for p in range(0, 5)], "{:8.2}|{:<8.1}|".format(value, value))

for spec in ("{:06_}", "{:_}", "{:_x}", "{:010,}", "{:,}", "{:_b}", "{:_o}", "{:08_x}", "{:012_}", "{:011_}",
             "{:,x}", "{:,b}", "{:,o}", "{:,c}", "{:#c}", "{:_c}", "{:,X}", "{:,d}", "{:_n}", "{:,n}", "{:c}",
             "{:#x}", "{:#010_b}", "{:+,}", "{: 09,}"):
    for value in (65, 1234567, -1234567, 0):
        try:
            print(spec, value, repr(spec.format(value)))
        except ValueError as e:
            print(spec, value, "ValueError", e)
for spec in ("{:,}", "{:_}", "{:,s}"):
    try:
        print(spec.format("text"))
    except ValueError as e:
        print(spec, "ValueError", e)

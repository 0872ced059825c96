# Complex numbers and the math module, in single precision. The expected
# output is ours (complex_math.py.exp).
import math

print(complex(1, 2), 2j, -2j, complex(), complex("1+2j"), complex(" 3-4.5j "), complex("j"), complex(2.5))
print(complex(1j, 1j), complex(1, 2).real, complex(1, 2).imag, abs(3 + 4j), -(1 + 2j), +(1 - 1j))
print((1 + 2j) * (3 - 4j), (11 + 2j) / (3 - 4j), (1 + 2j) ** 2, (1 + 2j) ** -1, (1 + 1j) + 1, 2 - 1j * 1j)
# (-8) ** (1/3) to four places: its last bit differs between C libraries.
z = (-8) ** (1 / 3)
print(type(z).__name__, "%.4f %.4f" % (z.real, z.imag), 1j ** 2, (2 + 0j) == 2, 2.0 == (2 + 0j), (1 + 1j) != 1, hash(2 + 0j) == hash(2))
print(bool(0j), bool(1e-30j), complex(1, float("inf")), complex(float("nan"), 0))
for f in (lambda: (1 + 1j) / 0, lambda: 0j ** -1, lambda: (1 + 1j) < (2 + 2j), lambda: complex("1+2")):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)

print(math.pi, math.e, math.sqrt(2), math.sqrt(16), math.pow(2, 10), math.exp(1), math.log(math.e))
print(math.log(8, 2), math.log(100, 10), math.cos(0), math.sin(0), math.tan(0), math.atan2(1, 1) * 4)
print(math.acos(1), math.asin(1), math.atan(1), math.fabs(-2.5), math.copysign(3, -0.0), math.fmod(7, -3))
print(math.floor(-1.5), math.ceil(-1.5), math.trunc(-1.5), math.floor(2.0**40), type(math.floor(1.5)).__name__)
print(math.frexp(12.0), math.frexp(0.0), math.ldexp(1, 3.9), math.ldexp(0.75, 4), math.modf(-2.5), math.modf(3.0))
print(math.isfinite(1.0), math.isinf(float("-inf")), math.isnan(float("nan")), math.isnan(1), math.isinf(1e38 * 10))
print(math.radians(180), math.degrees(1), math.degrees(math.pi / 2), math.acos(2), math.pow(-1, 0.5))
for f in (lambda: math.sqrt(-1), lambda: math.log(0), lambda: math.log(-1), lambda: math.log(2, 1),
          lambda: math.log(2, 0), lambda: math.floor(float("nan")), lambda: math.ceil(float("inf")),
          lambda: math.sqrt("x")):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)

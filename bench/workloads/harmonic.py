import sys
from fractions import Fraction
sys.set_int_max_str_digits(0)
n = int(sys.argv[1])
s = Fraction(0)
for k in range(1, n + 1):
    s += Fraction(1, k)
print(s)

import sys
sys.set_int_max_str_digits(0)
n = int(sys.argv[1])
f = 1
for k in range(2, n + 1):
    f *= k
print(f)

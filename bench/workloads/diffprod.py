from sympy import symbols, expand, diff, prod
x = symbols("x")
print(expand(diff(prod(x + k for k in range(1, 21)), x)))

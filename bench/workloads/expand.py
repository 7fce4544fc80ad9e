from sympy import symbols, expand
x, y, z = symbols("x y z")
print(expand((x + y + z + 1) ** 15))

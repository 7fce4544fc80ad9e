from sympy import symbols, sin, series
x = symbols("x")
print(series(sin(x), x, 0, 11).removeO())

# Python's int converts to and from decimal text in quadratic time (about a
# minute for these operands), so the decimal module, which is exact here at
# full precision, is the standard-library type for this work.
import sys, decimal
c = decimal.getcontext()
c.prec = decimal.MAX_PREC
c.Emax = decimal.MAX_EMAX
a = decimal.Decimal(open(sys.argv[1]).read().strip())
b = decimal.Decimal(open(sys.argv[2]).read().strip())
print(a * b)

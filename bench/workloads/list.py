import sys
n = int(sys.argv[1])
l = None
for i in range(1, n + 1):
    l = (i, l)
c = 0
while l is not None:
    x, l = l
    c += 1
print(c)
